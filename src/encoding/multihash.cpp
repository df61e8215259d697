/*
 * Reads and writes multihashes: a code, the digest's length and the digest, both numbers as
 * varints.
 */
#include "encoding/multihash.hpp"

#include "encoding/varint.hpp"

namespace korva::encoding {

Result<Multihash> readMultihash(ByteView bytes) {
  auto code = readVarint(bytes);
  if (!code) return fail(code.error());
  bytes = bytes.subspan(code->size);
  auto length = readVarint(bytes);
  if (!length) return fail(length.error());
  bytes = bytes.subspan(length->size);
  // Equality refuses both a cut digest and trailing bytes: a stated length of 32 fails with 31 or
  // 33 bytes left.
  if (bytes.size() != length->value) return fail(kInvalidMultihash);
  return Multihash{code->value, Bytes(bytes.begin(), bytes.end())};
}

Bytes encodeMultihash(const Multihash& hash) {
  Bytes out;
  appendVarint(out, hash.code);
  appendVarint(out, hash.digest.size());
  out.insert(out.end(), hash.digest.begin(), hash.digest.end());
  return out;
}

}  // namespace korva::encoding

/*
 * Checks multibaseDecode, which takes the base from the first character and decodes the rest by
 * that base's own rules on letter case, padding and spare bits. One table holds texts that must
 * decode to known bytes, the other near misses that must all give the same error. Many of the near
 * misses are a text from the first table with one detail changed, so a decoder that is too lenient
 * shows up at once.
 */
#include <gtest/gtest.h>

#include "bytes_of.hpp"
#include "encoding/multibase.hpp"

namespace korva::encoding {
namespace {

using testing::textBytes;

TEST(Multibase, DecodesEveryBaseWeRead) {
  // These 10 bytes are 80 bits, exactly 16 base32 characters, so the padded base32 forms of this
  // text end without "=".
  const Bytes mani = textBytes("yes mani !");
  const Bytes hello = textBytes("hello world");  // 11 bytes: the padded forms carry padding
  // The explicit length of 12 keeps the two leading NULs; without it the view would end at the
  // first one and be empty.
  const Bytes zeros = textBytes(std::string_view("\0\0yes mani !", 12));
  struct Case {
    std::string text;
    Bytes want;
  };
  // Leading zero bytes are "0" in base36 and "1" in base58, one character for each. The bytes fb
  // ff fe split into the six-bit values 62, 63, 63, 62, the two digits in which base64 and
  // base64url differ. A prefix with nothing behind it is valid and gives no bytes.
  const Case cases[] = {
      {"f796573206d616e692021", mani},
      {"F796573206D616E692021", mani},
      {"bpfsxgidnmfxgsibb", mani},
      {"BPFSXGIDNMFXGSIBB", mani},
      {"cpfsxgidnmfxgsibb", mani},
      {"CPFSXGIDNMFXGSIBB", mani},
      {"bnbswy3dpeb3w64tmmq", hello},
      {"BNBSWY3DPEB3W64TMMQ", hello},
      {"cnbswy3dpeb3w64tmmq======", hello},
      {"CNBSWY3DPEB3W64TMMQ======", hello},
      {"vf5in683dc5n6i811", mani},
      {"VF5IN683DC5N6I811", mani},
      {"vd1imor3f41rmusjccg", hello},
      {"td1imor3f41rmusjccg======", hello},
      {"TD1IMOR3F41RMUSJCCG======", hello},
      {"k2lcpzo5yikidynfl", mani},
      {"K2LCPZO5YIKIDYNFL", mani},
      {"k002lcpzo5yikidynfl", zeros},
      {"z7paNL19xttacUY", mani},
      {"z117paNL19xttacUY", zeros},
      {"Z7Pznk19XTTzBtx", mani},
      {"ZrTu1dk6cWsRYjYu", hello},
      {"meWVzIG1hbmkgIQ", mani},
      {"MeWVzIG1hbmkgIQ==", mani},
      {"maGVsbG8gd29ybGQ", hello},
      {"MaGVsbG8gd29ybGQ=", hello},
      {"mAAB5ZXMgbWFuaSAh", zeros},
      {"MAAB5ZXMgbWFuaSAh", zeros},
      {"ueWVzIG1hbmkgIQ", mani},
      {"UeWVzIG1hbmkgIQ==", mani},
      {"u-__-", {0xfb, 0xff, 0xfe}},
      {"m+//+", {0xfb, 0xff, 0xfe}},
      {"f", {}},
      {"z", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = multibaseDecode(c.text);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, c.want);
  }
}

TEST(Multibase, RefusesUnknownBasesAndNonCanonicalText) {
  struct Case {
    const char* why;
    std::string text;
  };
  // The 11 bytes of "hello world" are 88 bits in 18 base32 characters, which hold 90, so the last
  // character has 2 spare bits: "q" (10000) leaves them zero, "r" (10001) does not. One base32
  // character holds 5 bits and one base64 character 6, too few for a byte, and three trailing
  // base32 characters hold no more whole bytes than two. Padding must fill the block of 8 exactly,
  // so 18 characters take six "=" and 16 take none.
  const Case cases[] = {
      {"empty", ""},
      {"unknown prefix", "x796573"},
      {"base2 is not read", "001111001"},
      {"identity is not read", std::string("\0abc", 4)},
      {"odd hex digits", "f796"},
      {"odd hex digits", "f7"},
      {"upper-case digit in base16", "f796573206D616e692021"},
      {"lower-case digit in base16upper", "F796573206d616E692021"},
      {"upper-case letter in base32", "bpfsxgidnmfxgsiBb"},
      {"lower-case letter in base32upper", "BPFSXGIDNMFXGSIbB"},
      {"padding in base32", "bnbswy3dpeb3w64tmmq======"},
      {"no padding in base32pad", "cnbswy3dpeb3w64tmmq"},
      {"short padding in base32pad", "cnbswy3dpeb3w64tmmq====="},
      {"long padding in base32pad", "cnbswy3dpeb3w64tmmq======="},
      {"padding of a whole block in base32pad", "cpfsxgidnmfxgsibb========"},
      {"data after padding", "cnbswy3dpeb3w64tmm=q====="},
      {"non-zero trailing bits in base32", "bnbswy3dpeb3w64tmmr"},
      {"a lone base32 character", "ba"},
      {"three trailing base32 characters", "bpfsxgidnmfxgsibbaaa"},
      {"base32 digit 1", "bpfsxgidnmfxgsib1"},
      {"base32 letter in base32hex", "vf5in683dc5n6i81w"},
      {"upper-case letter in base36", "k2lcpzo5yikidyNfl"},
      {"punctuation in base36", "k2lcpzo5-yikidynfl"},
      {"zero in base58btc", "z7paNL19xtt0cUY"},
      {"padding in base64", "meWVzIG1hbmkgIQ=="},
      {"no padding in base64pad", "MeWVzIG1hbmkgIQ"},
      {"non-zero trailing bits in base64", "meWVzIG1hbmkgIR"},
      {"a lone base64 character", "mAAB5A"},
      {"url character in base64", "m-__-"},
      {"standard character in base64url", "u+//+"},
      {"white space", "meWVzIG1hb mkgIQ"},
      {"line break after the text", "meWVzIG1hbmkgIQ\n"},
  };
  for (const auto& c : cases) {
    // The reason alone would not tell the cases apart, since "odd hex digits" occurs twice.
    SCOPED_TRACE(std::string(c.why) + ": " + c.text);
    auto got = multibaseDecode(c.text);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), kInvalidMultibase);
  }
}

}  // namespace
}  // namespace korva::encoding

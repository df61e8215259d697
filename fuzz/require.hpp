#pragma once
// A property a fuzz target asserts. A broken one aborts like a sanitizer finding, so libFuzzer keeps
// the input that broke it and the run fails.
#include <cstdio>
#include <cstdlib>
#include <source_location>

namespace korva::fuzz {

inline void require(bool holds, const char* property, std::source_location where = std::source_location::current()) {
  if (holds) return;
  std::fprintf(stderr, "property broken at %s:%u: %s\n", where.file_name(), static_cast<unsigned>(where.line()),
               property);
  std::abort();
}

}  // namespace korva::fuzz

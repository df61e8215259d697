// Read before every file of the fuzz build (-include). libstdc++ 12 offers std::expected only when
// the compiler announces C++20 concepts in full (__cpp_concepts >= 202002L). Clang 16 implements
// what <expected> needs of them (conditionally trivial special members) yet still announces 201907L,
// so the announcement is corrected here. Clang 14 lacks that part of the language altogether.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wbuiltin-macro-redefined"
#undef __cpp_concepts
#define __cpp_concepts 202002L
#pragma clang diagnostic pop

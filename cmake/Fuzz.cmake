# The fuzz build: every library instrumented for libFuzzer's coverage and checked by AddressSanitizer
# and UndefinedBehaviorSanitizer; the targets in fuzz/ link libFuzzer's own main.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "KORVAVESK_FUZZ needs clang (libFuzzer); use the fuzz preset")
endif()
if(KORVAVESK_SANITIZE OR KORVAVESK_TSAN)
  message(FATAL_ERROR "KORVAVESK_FUZZ brings its own sanitizers; leave KORVAVESK_SANITIZE and KORVAVESK_TSAN off")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
# std::expected under clang 16 with libstdc++ 12: see fuzz_prelude.hpp.
add_compile_options(-include ${CMAKE_CURRENT_LIST_DIR}/fuzz_prelude.hpp)

# Every warning is an error in our own code.
add_library(korva_warnings INTERFACE)
target_compile_options(korva_warnings INTERFACE -Wall -Wextra -Wpedantic -Werror -Wshadow -Wnon-virtual-dtor
  # Designated initialisers that leave members at their defaults are intended.
  -Wno-missing-field-initializers)
# GCC 12 with optimisation on (the sanitizer trees build at -O1) takes the frame of an Asio coroutine
# for a mismatched new and delete, a false positive; the unoptimised dev tree keeps the check.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND (KORVAVESK_SANITIZE OR KORVAVESK_TSAN))
  target_compile_options(korva_warnings INTERFACE -Wno-mismatched-new-delete)
endif()

# Every warning is an error in our own code.
add_library(korva_warnings INTERFACE)
target_compile_options(korva_warnings INTERFACE -Wall -Wextra -Wpedantic -Werror -Wshadow -Wnon-virtual-dtor
  # Designated initialisers that leave members at their defaults are intended.
  -Wno-missing-field-initializers)

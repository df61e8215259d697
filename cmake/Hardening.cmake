# The hardening of a release build (KORVAVESK_HARDEN, on in the release preset). scripts/check-hardening
# reads the built binaries and fails when one of these is missing.
#
#   -D_FORTIFY_SOURCE=3       bounds-checked forms of the C library's string and memory calls (needs -O1+)
#   -fstack-protector-strong  a canary in every function with a local array or an address-taken local
#   -fstack-clash-protection  large stack frames probed page by page, so they cannot jump a guard page
#   -fcf-protection           indirect-branch targets and returns marked for Intel CET
#   PIE                       the executable loads at a random address like the libraries do
#   -z relro -z now           every symbol bound at start, then the relocated data made read-only
#   -z noexecstack            a non-executable stack even if an input object forgot to say so
# plus link-time optimisation and --as-needed, so only libraries whose symbols are used are loaded.
if(WIN32)
  message(FATAL_ERROR "KORVAVESK_HARDEN is for the ELF builds; the Windows build's link flags are in cmake/Windows.cmake")
endif()

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)

# Debian's GCC defines no _FORTIFY_SOURCE of its own; the -U keeps a level 2 from a toolchain default
# from turning into a redefinition warning.
add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3 -fstack-protector-strong -fstack-clash-protection
                    -fcf-protection)
add_link_options(-Wl,-z,relro,-z,now -Wl,-z,noexecstack -Wl,--as-needed)

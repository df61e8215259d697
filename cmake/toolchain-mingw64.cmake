# Cross-build for 64-bit Windows with Debian's mingw-w64 (the posix thread model, which std::thread
# and std::mutex need). OpenSSL and libcurl come from scripts/build-windows-deps: its cache folder is
# taken from KORVAVESK_WINDOWS_DEPS, else the newest complete one under ~/.cache/korvavesk.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KORVA_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KORVA_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORVA_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${KORVA_MINGW_HOST}-windres)
# The preset builds with -O2 (never -O0: mingw's GCC 12 in C++23 mode then emits
# std::type_info::operator== and clashes with libstdc++.a's own copy at link time). At -O2 GCC 12
# reports -Wrestrict overlaps inside std::string that cannot happen (GCC bug 105329, fixed in GCC 13);
# the warning is turned off for the few sources where it misfires, each with its reason.

if(NOT KORVAVESK_WINDOWS_DEPS AND DEFINED ENV{KORVAVESK_WINDOWS_DEPS})
  set(KORVAVESK_WINDOWS_DEPS "$ENV{KORVAVESK_WINDOWS_DEPS}")
endif()
if(NOT KORVAVESK_WINDOWS_DEPS)
  if(DEFINED ENV{KORVAVESK_CACHE})
    set(_deps_root "$ENV{KORVAVESK_CACHE}/windows-deps")
  else()
    set(_deps_root "$ENV{HOME}/.cache/korvavesk/windows-deps")
  endif()
  file(GLOB _deps_candidates LIST_DIRECTORIES true "${_deps_root}/openssl-*")
  list(SORT _deps_candidates COMPARE NATURAL ORDER DESCENDING)
  foreach(_candidate IN LISTS _deps_candidates)
    if(EXISTS "${_candidate}/complete")
      set(KORVAVESK_WINDOWS_DEPS "${_candidate}")
      break()
    endif()
  endforeach()
endif()
if(NOT KORVAVESK_WINDOWS_DEPS OR NOT EXISTS "${KORVAVESK_WINDOWS_DEPS}/complete")
  message(FATAL_ERROR "OpenSSL and libcurl for Windows are missing: run scripts/build-windows-deps")
endif()
set(KORVAVESK_WINDOWS_DEPS "${KORVAVESK_WINDOWS_DEPS}" CACHE PATH "Static OpenSSL and libcurl for mingw")

# Only the mingw sysroot and the two cached libraries are searched; nothing of the host's
# /usr/include or /usr/lib may leak into a Windows build.
set(CMAKE_FIND_ROOT_PATH /usr/${KORVA_MINGW_HOST} "${KORVAVESK_WINDOWS_DEPS}/openssl" "${KORVAVESK_WINDOWS_DEPS}/curl")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(OPENSSL_ROOT_DIR "${KORVAVESK_WINDOWS_DEPS}/openssl")
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(CURL_INCLUDE_DIR "${KORVAVESK_WINDOWS_DEPS}/curl/include")
set(CURL_LIBRARY "${KORVAVESK_WINDOWS_DEPS}/curl/lib/libcurl.a")

# Tests run under Wine; quiet, since Wine's own diagnostics would bury the tests' output.
find_program(KORVA_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(KORVA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all ${KORVA_WINE})
endif()

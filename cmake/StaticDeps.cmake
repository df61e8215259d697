# KORVAVESK_STATIC_DEPS (on in the release preset): libcurl, Boost.JSON/URL and the C++ runtime linked into the program
# instead of loaded as shared libraries. Debian's libcurl needs about 30 more libraries that the
# program never uses, and loading them was most of what `korvavesk status` cost (bench/startup).
# OpenSSL stays a shared library from Debian, so its security updates reach the program.
#
# libcurl comes from scripts/build-release-deps (Debian's source of the installed version, only HTTP
# and HTTPS): its cache folder is taken from KORVAVESK_RELEASE_DEPS, else the newest complete one
# under ~/.cache/korvavesk/release-deps.

if(NOT KORVAVESK_RELEASE_DEPS AND DEFINED ENV{KORVAVESK_RELEASE_DEPS})
  set(KORVAVESK_RELEASE_DEPS "$ENV{KORVAVESK_RELEASE_DEPS}")
endif()
if(NOT KORVAVESK_RELEASE_DEPS)
  if(DEFINED ENV{KORVAVESK_CACHE})
    set(_deps_root "$ENV{KORVAVESK_CACHE}/release-deps")
  else()
    set(_deps_root "$ENV{HOME}/.cache/korvavesk/release-deps")
  endif()
  file(GLOB _deps_candidates LIST_DIRECTORIES true "${_deps_root}/curl-*")
  list(SORT _deps_candidates COMPARE NATURAL ORDER DESCENDING)
  foreach(_candidate IN LISTS _deps_candidates)
    if(EXISTS "${_candidate}/complete")
      set(KORVAVESK_RELEASE_DEPS "${_candidate}")
      break()
    endif()
  endforeach()
endif()
if(NOT KORVAVESK_RELEASE_DEPS OR NOT EXISTS "${KORVAVESK_RELEASE_DEPS}/complete")
  message(FATAL_ERROR "The static libcurl is missing: run scripts/build-release-deps")
endif()
set(KORVAVESK_RELEASE_DEPS "${KORVAVESK_RELEASE_DEPS}" CACHE PATH "Static libcurl of scripts/build-release-deps")

# The library file itself, not the system's CURLConfig.cmake (which names the shared one).
set(CURL_NO_CURL_CMAKE ON)
set(CURL_INCLUDE_DIR "${KORVAVESK_RELEASE_DEPS}/include" CACHE PATH "" FORCE)
set(CURL_LIBRARY "${KORVAVESK_RELEASE_DEPS}/lib/libcurl.a" CACHE FILEPATH "" FORCE)
find_package(CURL REQUIRED)
set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_LINK_LIBRARIES OpenSSL::SSL OpenSSL::Crypto
             Threads::Threads)

# Boost.JSON and Boost.URL compiled from their header-only sources with the program's own flags.
find_package(Boost 1.81 REQUIRED)
add_library(korva_boost_json STATIC ${CMAKE_CURRENT_LIST_DIR}/boost_json.cpp)
target_link_libraries(korva_boost_json PUBLIC Boost::headers)
add_library(Boost::json ALIAS korva_boost_json)
add_library(korva_boost_url STATIC ${CMAKE_CURRENT_LIST_DIR}/boost_url.cpp)
target_link_libraries(korva_boost_url PUBLIC Boost::headers)
add_library(Boost::url ALIAS korva_boost_url)
# Outside link-time optimisation: inlined into callers at link time, Boost.JSON's array growth makes
# GCC 12 report a memmove overread of its empty-array sentinel that cannot happen (-Wstringop-overread).
set_target_properties(korva_boost_json korva_boost_url PROPERTIES INTERPROCEDURAL_OPTIMIZATION OFF)

# The C++ runtime linked in too (GCC's libstdc++ and libgcc_s): loaded as shared libraries, they were
# 1.9 MiB of an idle `run`'s resident set (libstdc++ with its relocated tables, libm, which only
# libstdc++ needed, and libgcc_s), of which the program uses a small part; linked in, that part costs
# 0.8 MiB, and the stopped console companion went from 10.0 to 8.9 MiB (bench/run_idle.cpp). glibc and
# OpenSSL stay shared.
add_link_options(-static-libstdc++ -static-libgcc)

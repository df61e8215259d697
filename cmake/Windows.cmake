# The Windows build (cmake/toolchain-mingw64.cmake): the same libraries as on Linux, found in the
# places a cross-build has them.

# Windows 10 is the oldest system the program supports; Asio and the Win32 headers read this.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)
# Self-contained executables that import system DLLs only (the program's wide entry, -municode, comes
# with korva_entry). The JSON reader follows nesting down to its depth limit on the stack: 8 MiB of
# reserve for the main thread, and for every other thread, since winpthreads gives a new thread the
# executable's default reserve.
add_link_options(-static -Wl,--stack,8388608)
# Address-space layout randomisation with the full 64-bit range, and no executable data: the loader
# may place the image anywhere (relocations kept), and data pages are never run. scripts/check-hardening
# reads the flags back from the .exe's DllCharacteristics.
add_link_options(-Wl,--dynamicbase,--high-entropy-va,--nxcompat)
# Stack canaries in every function with a local array or an address-taken local, and the
# bounds-checked forms of the C library's string and memory calls, which mingw-w64's headers map to
# libssp's __*_chk functions. libssp is linked in statically like everything else (-static), so the
# .exe needs no libssp DLL. Level 2: mingw-w64's headers know no level 3. Fortification needs the
# optimiser, which the preset's -O2 gives. (Only for C and C++: the resource compiler takes no such
# flags.)
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-fstack-protector-strong;-D_FORTIFY_SOURCE=2>")
add_link_options(-fstack-protector-strong)

# Version information and the application manifest, compiled by windres from one resource script per
# program (packaging/windows): Explorer's Properties and Apps & features read the first, the loader the
# second. An object library of its own, so the program's compile options (warnings) never reach windres.
enable_language(RC)
function(korva_windows_identity target description)
  set(KORVA_IDENTITY_NAME ${target})
  set(KORVA_IDENTITY_DESCRIPTION "${description}")
  set(folder "${CMAKE_BINARY_DIR}/identity")
  set(KORVA_IDENTITY_MANIFEST "${folder}/${target}.manifest")
  configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/app.manifest.in" "${KORVA_IDENTITY_MANIFEST}" @ONLY)
  configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/identity.rc.in" "${folder}/${target}.rc" @ONLY)
  set_source_files_properties("${folder}/${target}.rc" PROPERTIES OBJECT_DEPENDS "${KORVA_IDENTITY_MANIFEST}")
  add_library(${target}-identity OBJECT "${folder}/${target}.rc")
  target_link_libraries(${target} PRIVATE ${target}-identity)
endfunction()

# OpenSSL and libcurl from scripts/build-windows-deps, static.
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 bcrypt advapi32 user32)
set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB)
set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_LINK_LIBRARIES OpenSSL::SSL OpenSSL::Crypto
             ws2_32 mswsock crypt32 bcrypt advapi32 user32)

# Boost is header-only for us here: the headers through a folder that holds nothing but a link to
# the host's /usr/include/boost (adding /usr/include itself would let Linux headers shadow mingw's),
# and Boost.JSON compiled from its own header-only source.
set(KORVA_BOOST_INCLUDE "${CMAKE_BINARY_DIR}/boost-headers")
if(NOT EXISTS "${KORVA_BOOST_INCLUDE}/boost")
  file(MAKE_DIRECTORY "${KORVA_BOOST_INCLUDE}")
  file(CREATE_LINK /usr/include/boost "${KORVA_BOOST_INCLUDE}/boost" SYMBOLIC)
endif()
add_library(korva_boost_headers INTERFACE)
target_include_directories(korva_boost_headers SYSTEM INTERFACE "${KORVA_BOOST_INCLUDE}")
target_compile_definitions(korva_boost_headers INTERFACE BOOST_ALL_NO_LIB)
target_link_libraries(korva_boost_headers INTERFACE ws2_32 mswsock)
add_library(Boost::boost ALIAS korva_boost_headers)
add_library(Boost::headers ALIAS korva_boost_headers)
add_library(korva_boost_json STATIC ${CMAKE_CURRENT_LIST_DIR}/boost_json.cpp)
target_link_libraries(korva_boost_json PUBLIC korva_boost_headers)
add_library(Boost::json ALIAS korva_boost_json)

# GoogleTest built from Debian's sources for this target.
macro(korva_windows_gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # googletest 1.12 names its targets GTest::… itself.
endmacro()

# Boost.URL likewise, for the relay's URL parsing.
add_library(korva_boost_url STATIC ${CMAKE_CURRENT_LIST_DIR}/boost_url.cpp)
target_link_libraries(korva_boost_url PUBLIC korva_boost_headers)
add_library(Boost::url ALIAS korva_boost_url)

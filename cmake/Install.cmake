# The install layout and the packages. Two components:
#   korvavesk  the product: the program (and korvavesk-dashboard when the build has it), korvavesk(1),
#              the user and integrator documentation;
#   developer  the substitute participant and the reference wallet service korva-wallet-dev,
#              for testing a wallet or a front end; never needed to run the product.
# Linux: `cpack` in a release tree makes one .deb per component, their dependencies read from the
# binaries by dpkg-shlibdeps. Windows: one .zip per component, korvavesk.exe needs no DLL of its own.
include(GNUInstallDirs)

# The developer tools never lie in PATH nor beside korvavesk, where run looks for the participant
# executable: a folder of their own, on Linux under /usr/lib/korvavesk (a program's private
# directory, as Debian places helpers that no user runs by name).
if(WIN32)
  # A zip unpacks to one folder: the programs at its top, the documentation beside them.
  set(KORVA_INSTALL_BIN .)
  set(KORVA_INSTALL_DOC doc)
  set(KORVA_INSTALL_DEVELOPER developer)
else()
  set(KORVA_INSTALL_BIN ${CMAKE_INSTALL_BINDIR})
  set(KORVA_INSTALL_DOC ${CMAKE_INSTALL_DOCDIR})
  set(KORVA_INSTALL_DEVELOPER lib/korvavesk)
endif()

install(TARGETS korvavesk RUNTIME DESTINATION ${KORVA_INSTALL_BIN} COMPONENT korvavesk)
if(WIN32)
  # Plain text with CRLF line ends for Notepad and every other Windows reader: the README for Windows
  # users, and the user guide when the tree has one (its Markdown reads as plain text).
  configure_file(packaging/windows/README.txt.in ${CMAKE_BINARY_DIR}/windows-text/README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/windows-text/README.txt DESTINATION . COMPONENT korvavesk)
  if(EXISTS ${PROJECT_SOURCE_DIR}/docs/USER-GUIDE.md)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/USER-GUIDE.md)
    file(READ ${PROJECT_SOURCE_DIR}/docs/USER-GUIDE.md guide)
    string(REPLACE "\r\n" "\n" guide "${guide}")
    string(REPLACE "\n" "\r\n" guide "${guide}")
    file(WRITE ${CMAKE_BINARY_DIR}/windows-text/USER-GUIDE.txt "${guide}")
    install(FILES ${CMAKE_BINARY_DIR}/windows-text/USER-GUIDE.txt DESTINATION . COMPONENT korvavesk)
  endif()
endif()
if(TARGET korvavesk-dashboard)
  install(TARGETS korvavesk-dashboard RUNTIME DESTINATION ${KORVA_INSTALL_BIN} COMPONENT korvavesk)
endif()
if(KORVA_MAN_PAGE)
  install(FILES ${KORVA_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT korvavesk)
endif()
install(FILES docs/USER-GUIDE.md DESTINATION ${KORVA_INSTALL_DOC} COMPONENT korvavesk)
install(FILES README.md CHANGELOG.md docs/desktop-protocol.md docs/wallet-integration.md docs/relay.md
        DESTINATION ${KORVA_INSTALL_DOC} COMPONENT korvavesk)

# The unattended service (Linux): a system template korvavesk@NAME with its system user from
# sysusers.d, created when the package is configured (postinst), and a user template for a desktop
# user's own service manager. Their ExecStart names /usr/bin/korvavesk, where the package puts it.
if(NOT WIN32)
  install(FILES packaging/systemd/system/korvavesk@.service DESTINATION lib/systemd/system COMPONENT korvavesk)
  install(FILES packaging/systemd/user/korvavesk@.service DESTINATION lib/systemd/user COMPONENT korvavesk)
  install(FILES packaging/systemd/sysusers/korvavesk.conf DESTINATION lib/sysusers.d COMPONENT korvavesk)
endif()

foreach(tool korva-substitute-participant korva-wallet-dev)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${KORVA_INSTALL_DEVELOPER} COMPONENT developer)
  endif()
endforeach()
install(FILES docs/participant.md docs/wallet-service.md DESTINATION ${KORVA_INSTALL_DOC}/developer COMPONENT developer)

# `cpack` and the install target install what is built and build nothing themselves: the release
# tree builds only the packaged programs (scripts/package), not every test program.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_PACKAGE_NAME korvavesk)
set(CPACK_PACKAGE_VENDOR "Korva")
set(CPACK_PACKAGE_CONTACT "Korva Vesk maintainers <korvavesk@korva.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console companion that runs a Korva participant node for a web wallet")
set(CPACK_PACKAGE_DESCRIPTION
    "Korva Vesk pairs a private companion directory with a Korva web wallet, supervises a participant node of\n"
    "the Korva private chain as the wallet asks, and signs its reward heartbeats.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_COMPONENTS_ALL korvavesk developer)
set(CPACK_COMPONENT_KORVAVESK_DISPLAY_NAME "Korva Vesk")
set(CPACK_COMPONENT_DEVELOPER_DISPLAY_NAME "Korva Vesk developer tools")
set(CPACK_COMPONENT_DEVELOPER_DESCRIPTION
    "The substitute participant korva-substitute-participant and the reference wallet service korva-wallet-dev, under /usr/lib/korvavesk (never in PATH), for testing only.")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  # Both zips unpack into the same folder; the developer one keeps its programs in developer\, never
  # beside korvavesk.exe, where run looks for korvapeer.exe.
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_PACKAGE_FILE_NAME "korvavesk-${PROJECT_VERSION}-windows-x86_64")
  set(CPACK_ARCHIVE_KORVAVESK_FILE_NAME "korvavesk-${PROJECT_VERSION}-windows-x86_64")
  set(CPACK_ARCHIVE_DEVELOPER_FILE_NAME "korvavesk-developer-${PROJECT_VERSION}-windows-x86_64")
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The libraries the binaries link, as Debian names their packages (dpkg-shlibdeps).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_KORVAVESK_PACKAGE_NAME korvavesk)
  # The system trust store the wallet's certificate is verified against.
  set(CPACK_DEBIAN_KORVAVESK_PACKAGE_DEPENDS "ca-certificates")
  set(CPACK_DEBIAN_KORVAVESK_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/postinst)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_DEVELOPER_PACKAGE_NAME korvavesk-developer)
  set(CPACK_DEBIAN_DEVELOPER_PACKAGE_SECTION devel)
endif()
include(CPack)

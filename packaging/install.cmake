# Installing: cmake --install, and a Debian package through CPack.
#
# The runtime loads plug-ins from its own directory, so qrvrun and koru.so
# live together in lib/quarve; bin/qrvrun is a symbolic link to it (the
# runtime finds its directory through the link). The tools go to bin, the
# documents to share/doc/quarve, and a desktop entry with a MIME type for
# object files (.ax) lets a file manager open them with qrvrun.
include(GNUInstallDirs)
set(QRV_RUNTIME_DIR lib/quarve)

install(TARGETS qrvrun koru RUNTIME DESTINATION ${QRV_RUNTIME_DIR} LIBRARY DESTINATION ${QRV_RUNTIME_DIR})
install(TARGETS qrvc qrvpack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(QRV_LINK ${CMAKE_BINARY_DIR}/install-links/qrvrun)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install-links)
file(CREATE_LINK ../${QRV_RUNTIME_DIR}/qrvrun ${QRV_LINK} SYMBOLIC)
install(FILES ${QRV_LINK} DESTINATION ${CMAKE_INSTALL_BINDIR})

file(GLOB QRV_DOCS ${CMAKE_SOURCE_DIR}/docs/*.md)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${QRV_DOCS} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/quarve.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/quarve.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarve)
set(CPACK_PACKAGE_VENDOR "the Quarve project")
set(CPACK_PACKAGE_CONTACT "the Quarve project <quarve@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Quarve scripting runtime, compiler and packer")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION interpreters)
# Library dependencies as dpkg-shlibdeps finds them in the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The small General MIDI font MIDI items play with (without it, the
# synthesizer's own default, often a 150 MB font).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils, timgm6mb-soundfont")
include(CPack)

# Installing: cmake --install, and a Debian package through CPack.
#
# The runtime loads plug-ins from its own directory, so qrvrun and koru.so
# live together in lib/quarve; bin/qrvrun is a symbolic link to it (the
# runtime finds its directory through the link). The tools go to bin, the
# documents to share/doc/quarve, and a desktop entry with a MIME type for
# object files (.ax) lets a file manager open them with qrvrun.
#
# Two packages: quarve (the runtime with its headless backend, the tools,
# koru and the documents; what a server running scripts needs) and
# quarve-desktop (the GTK and GStreamer modules beside the runtime, the
# desktop entry and the MIME type); and quarve-web (the WebAssembly
# runtime) when QRV_WEB_RUNTIME names a web build.
include(GNUInstallDirs)
set(QRV_RUNTIME_DIR lib/quarve)

install(TARGETS qrvrun koru RUNTIME DESTINATION ${QRV_RUNTIME_DIR} COMPONENT runtime
  LIBRARY DESTINATION ${QRV_RUNTIME_DIR} COMPONENT runtime)
install(TARGETS qrvc qrvpack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
set(QRV_LINK ${CMAKE_BINARY_DIR}/install-links/qrvrun)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install-links)
file(CREATE_LINK ../${QRV_RUNTIME_DIR}/qrvrun ${QRV_LINK} SYMBOLIC)
install(FILES ${QRV_LINK} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

file(GLOB QRV_DOCS ${CMAKE_SOURCE_DIR}/docs/*.md)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${QRV_DOCS} ${CMAKE_CURRENT_LIST_DIR}/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
# The example scripts as source, with the files the tutorial's game uses.
file(GLOB QRV_EXAMPLE_SOURCES ${CMAKE_SOURCE_DIR}/examples/*.qrv)
install(FILES ${QRV_EXAMPLE_SOURCES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT runtime)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/tutorial DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
  COMPONENT runtime)

get_property(QRV_MODULES GLOBAL PROPERTY QRV_SERVICE_MODULES)
if(QRV_MODULES)
  install(TARGETS ${QRV_MODULES} LIBRARY DESTINATION ${QRV_RUNTIME_DIR} COMPONENT desktop)
endif()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/quarve.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
  COMPONENT desktop)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/quarve.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
  COMPONENT desktop)

# The web runtime, when a web build is named: what `qrvpack web` copies
# into every page, found beside the installed qrvpack.
if(QRV_WEB_RUNTIME)
  foreach(file index.html qrvrun.js qrvrun.wasm)
    if(NOT EXISTS ${QRV_WEB_RUNTIME}/${file})
      message(FATAL_ERROR "QRV_WEB_RUNTIME: ${QRV_WEB_RUNTIME} holds no ${file} (scripts/web-build.sh makes it)")
    endif()
    install(FILES ${QRV_WEB_RUNTIME}/${file} DESTINATION ${CMAKE_INSTALL_DATADIR}/quarve/web COMPONENT web)
  endforeach()
  # The folders a page fetches from (kWebRuntimeFolders in tools/qrvpack/main.cpp).
  foreach(folder fonts sounds)
    install(DIRECTORY ${QRV_WEB_RUNTIME}/${folder} DESTINATION ${CMAKE_INSTALL_DATADIR}/quarve/web COMPONENT web)
  endforeach()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarve)
set(CPACK_PACKAGE_VENDOR "the Quarve project")
set(CPACK_PACKAGE_CONTACT "the Quarve project <quarve@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Quarve scripting runtime, compiler and packer")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION interpreters)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime desktop)
if(QRV_WEB_RUNTIME)
  list(APPEND CPACK_COMPONENTS_ALL web)
endif()
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME quarve)
set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME quarve-desktop)
# Library dependencies as dpkg-shlibdeps finds them in the binaries, and the
# fonts the text service draws with (docs/fonts.md).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "fonts-unifont, fonts-ipafont-gothic, fonts-ipafont-mincho, fonts-dejavu-core")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS "quarve (= ${PROJECT_VERSION})")
# The GStreamer plug-ins the media documents name, and the small General
# MIDI font MIDI items play with (without it, the synthesizer's own
# default, often a 150 MB font).
set(CPACK_DEBIAN_DESKTOP_PACKAGE_RECOMMENDS
  "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-libav, timgm6mb-soundfont, shared-mime-info, desktop-file-utils")
set(CPACK_DEBIAN_DESKTOP_DESCRIPTION "Quarve desktop backend (GTK 3) and media (GStreamer)")
set(CPACK_DEBIAN_WEB_PACKAGE_NAME quarve-web)
set(CPACK_DEBIAN_WEB_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_WEB_PACKAGE_DEPENDS "quarve (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_WEB_DESCRIPTION "Quarve web runtime (WebAssembly) that qrvpack web puts in each page")
# Stripped programs; their debug information goes to the -dbgsym packages
# (CPack splits it off the unstripped build with objcopy).
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_RUNTIME_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_DESKTOP_DEBUGINFO_PACKAGE ON)
include(CPack)

# Installs Orvane as a Linux desktop application (XDG places) and packs it as a .deb.
#   cmake --install <build> [--prefix /usr]   binary, desktop entry, icons, AppStream metainfo
#   cpack -G DEB (in <build>)                  orvane_<version>_<arch>.deb
include(GNUInstallDirs)

install(TARGETS orvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/orvane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 22 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/orvane-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME orvane.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/resources/linux/com.orvane.Orvane.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VENDOR "Orvane")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Find and switch between the open tabs of every browser")
set(CPACK_PACKAGE_DESCRIPTION
    "Orvane lists the open tabs of every running Chromium-family browser in a floating panel "
    "opened by a global shortcut, and offers them to AI agents through a local MCP server.")
set(CPACK_PACKAGE_CONTACT "Orvane developers <dev@orvane.invalid>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://orvane.invalid")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# the shared libraries the binary links come from dpkg-shlibdeps; what Qt loads at run time
# (the X11 platform plugin) and what the credential store talks to are named here
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "chromium | google-chrome-stable | brave-browser | microsoft-edge-stable | vivaldi-stable, gnome-keyring | kwalletmanager")
set(CPACK_STRIP_FILES ON)
include(CPack)

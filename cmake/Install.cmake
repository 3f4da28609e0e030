# Install layout (GNUInstallDirs) and the Debian package (cpack -G DEB).
include(GNUInstallDirs)

# Reverse-DNS of the program's own address, tolvane.example: .example is reserved, so the ID
# claims no one else's domain. The desktop file, the metainfo and the icon are named after it,
# and the program announces it through QGuiApplication::setDesktopFileName.
set(TOLVANE_APP_ID example.tolvane.Tolvane)

install(TARGETS tolvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Relocations read-only before the program runs, as Debian builds its own programs.
target_link_options(tolvane PRIVATE -Wl,-z,relro,-z,now)

# The help book goes where the help viewer looks for it: TOLVANE_DATADIR.
file(GLOB TOLVANE_INSTALLED_HELP CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/help/*.html
  ${PROJECT_SOURCE_DIR}/resources/help/*.css)
install(FILES ${TOLVANE_INSTALLED_HELP} DESTINATION ${CMAKE_INSTALL_DATADIR}/tolvane)

install(FILES ${TOLVANE_FILTER_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/tolvane/filters)
install(FILES ${TOLVANE_STANDIN_FILES}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/tolvane/filters/stand-ins)

install(FILES ${PROJECT_SOURCE_DIR}/resources/${TOLVANE_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/${TOLVANE_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The program's MIT licence and the filter lists' own (GPL, CC0), file by file.
install(FILES ${PROJECT_SOURCE_DIR}/resources/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The manual page and the changelog, gzipped as Debian keeps them; -n leaves the name and time
# out, so that the same sources give the same package.
set(TOLVANE_GZIPPED)
foreach(doc resources/tolvane.1 resources/changelog)
  get_filename_component(name ${doc} NAME)
  set(gz ${PROJECT_BINARY_DIR}/doc/${name}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
    COMMAND sh -c "gzip -9nc \"$0\" >\"$1\"" ${PROJECT_SOURCE_DIR}/${doc} ${gz}
    DEPENDS ${PROJECT_SOURCE_DIR}/${doc}
    COMMENT "Compressing ${name}"
    VERBATIM)
  list(APPEND TOLVANE_GZIPPED ${gz})
endforeach()
add_custom_target(tolvane_docs ALL DEPENDS ${TOLVANE_GZIPPED})
install(FILES ${PROJECT_BINARY_DIR}/doc/tolvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# A native package's changelog: the program's own history is the package's.
install(FILES ${PROJECT_BINARY_DIR}/doc/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Theme icons: the XPMs become PNGs at build time through Qt's own image I/O, so the repository
# keeps only the XPM sources and the build needs no image tool.
find_package(Qt6 REQUIRED COMPONENTS Gui)
add_executable(tolvane_xpm2png tools/xpm2png.cpp)
target_link_libraries(tolvane_xpm2png PRIVATE Qt6::Gui)
# Kept out of bin/, which holds what the program and the tests run.
set_target_properties(tolvane_xpm2png PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tools)

set(TOLVANE_ICON_SOURCES
  32 ${PROJECT_SOURCE_DIR}/resources/tolvane.xpm
  48 ${PROJECT_SOURCE_DIR}/resources/icons/tolvane-48.xpm
  64 ${PROJECT_SOURCE_DIR}/resources/icons/tolvane-64.xpm
  128 ${PROJECT_SOURCE_DIR}/resources/icons/tolvane-128.xpm
  256 ${PROJECT_SOURCE_DIR}/resources/icons/tolvane-256.xpm)
set(TOLVANE_ICON_PNGS)
while(TOLVANE_ICON_SOURCES)
  list(POP_FRONT TOLVANE_ICON_SOURCES size xpm)
  set(dir ${PROJECT_BINARY_DIR}/icons/hicolor/${size}x${size}/apps)
  set(png ${dir}/${TOLVANE_APP_ID}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND tolvane_xpm2png ${xpm} ${png} ${size}
    DEPENDS tolvane_xpm2png ${xpm}
    COMMENT "Icon ${size}x${size}"
    VERBATIM)
  list(APPEND TOLVANE_ICON_PNGS ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endwhile()
add_custom_target(tolvane_icons ALL DEPENDS ${TOLVANE_ICON_PNGS})

# --- Debian package ---------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tolvane developers")
set(CPACK_PACKAGE_CONTACT "Tolvane developers <dev@tolvane.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tolvane developers <dev@tolvane.invalid>")
set(CPACK_PACKAGE_HOMEPAGE_URL https://tolvane.example/)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "search four online auction sites at once")
# One line per control-file line: CPack indents them but does not wrap.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Tolvane sends one query to eBay, Yahoo auctions, BidWay and Amazon auctions"
  "and shows each site's results in a web pane of its own, in one window. The"
  "panes keep loading and keep their history while another one is shown."
  "Nothing of the pages or the searches is kept between runs; the filter lists"
  "that block ads, trackers and malware hosts are kept current from their"
  "publishers.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Dependencies come from the libraries the program really links (dpkg-shlibdeps). That covers
# the QtWebEngineProcess helper too: Debian's symbols file for libQt6WebEngineCore adds
# libqt6webenginecore6-bin, so naming it here as well would only duplicate the relation
# (scripts/ci-package checks that it is there).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Native windows on a Wayland desktop; without it Qt falls back to X11 (XWayland).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")

# The help viewer's folder is compiled in from the configure-time prefix; a package built from
# a tree configured for another prefix would install the book where the program never looks.
set(TOLVANE_CPACK_CHECK ${PROJECT_BINARY_DIR}/TolvaneCPackCheck.cmake)
file(CONFIGURE OUTPUT ${TOLVANE_CPACK_CHECK} CONTENT [=[
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT "@CMAKE_INSTALL_PREFIX@" STREQUAL CPACK_PACKAGING_INSTALL_PREFIX)
  message(FATAL_ERROR "The build was configured with CMAKE_INSTALL_PREFIX=@CMAKE_INSTALL_PREFIX@, "
    "but the package installs under ${CPACK_PACKAGING_INSTALL_PREFIX}: "
    "configure with -DCMAKE_INSTALL_PREFIX=${CPACK_PACKAGING_INSTALL_PREFIX}")
endif()
]=] @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${TOLVANE_CPACK_CHECK})

include(CPack)

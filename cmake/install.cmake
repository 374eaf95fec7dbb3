# Installing as a desktop program: the two programs in bin/, the PDFium
# library in lib/hanamori-layout/, and in share/ the desktop entry, the .hmly
# file type, the icons, the AppStream metadata and the manual pages. Then
# `cpack -G DEB` in the build folder makes hanamori-layout_<version>_amd64.deb.
#
# Included from the top-level CMakeLists.txt after the targets exist.

include(GNUInstallDirs)

set(HM_MIME_TYPE application/x-hanamori-layout)
set(HM_PACKAGE_MAINTAINER "Hanamori Layout maintainers <maintainers@hanamori-layout.invalid>"
  CACHE STRING "Maintainer field of the Debian package and its changelog")
set(HM_SCREENSHOT_URL "https://hanamori-layout.github.io/screenshots/main-window.png"
  CACHE STRING "Where the AppStream metadata says the screenshot is published")

# The binding looks for the library in /usr/lib/hanamori-layout by name, so
# this folder stays lib/ even where libdir is multiarch. For any other prefix
# the programs find it through a run path relative to themselves; no path
# of the build folder stays in an installed program.
set(HM_PRIVATE_LIBDIR lib/hanamori-layout)
file(RELATIVE_PATH _hm_bin_to_lib "/${CMAKE_INSTALL_BINDIR}" "/${HM_PRIVATE_LIBDIR}")
# The build folder's programs carry the same run path: a build run path
# would be padded with empty entries for the rewrite at install, and the
# loader reads an empty entry as the current folder.
set_target_properties(hanamori-layout hanamori-cli PROPERTIES INSTALL_RPATH "$ORIGIN/${_hm_bin_to_lib}"
                      BUILD_WITH_INSTALL_RPATH ON)

install(TARGETS hanamori-layout hanamori-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Run by the programs, not by users: beside the library, where they look.
install(TARGETS hanamori-pub-reader RUNTIME DESTINATION ${HM_PRIVATE_LIBDIR})
if(TARGET pdfium)
  # Loaded with dlopen, never executed: no execute bit.
  install(TARGETS pdfium LIBRARY DESTINATION ${HM_PRIVATE_LIBDIR}
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

# The desktop files name the id, the file type and the version from here.
set(_hm_pkg ${CMAKE_SOURCE_DIR}/packaging)
set(_hm_out ${CMAKE_BINARY_DIR}/packaging)
configure_file(${_hm_pkg}/hanamori-layout.desktop.in ${_hm_out}/${HM_APP_ID}.desktop @ONLY)
configure_file(${_hm_pkg}/hanamori-layout.mime.xml.in ${_hm_out}/${HM_APP_ID}.xml @ONLY)
configure_file(${_hm_pkg}/hanamori-layout.metainfo.xml.in ${_hm_out}/${HM_APP_ID}.metainfo.xml @ONLY)
install(FILES ${_hm_out}/${HM_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_hm_out}/${HM_APP_ID}.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${_hm_out}/${HM_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Icons in the hicolor theme, every size drawn by make_icon, the program that
# draws the window's own icon.
set(HM_ICON_SIZES 16 32 48 64 128 256)
set(_hm_icons)
foreach(size ${HM_ICON_SIZES})
  set(png ${CMAKE_BINARY_DIR}/icon/hicolor/${size}x${size}/${HM_APP_ID}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icon/hicolor/${size}x${size}
    COMMAND make_icon ${png} - ${size}
    DEPENDS make_icon
    COMMENT "Drawing the ${size}x${size} icon")
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  list(APPEND _hm_icons ${png})
endforeach()

# Manual pages and the Debian changelog, compressed as Debian wants them:
# gzip -9 without a name or a time stamp.
find_program(HM_GZIP gzip REQUIRED)
set(_hm_gz)
foreach(page hanamori-layout hanamori-cli)
  configure_file(${_hm_pkg}/man/${page}.1.in ${_hm_out}/${page}.1 @ONLY)
  add_custom_command(
    OUTPUT ${_hm_out}/${page}.1.gz
    COMMAND ${HM_GZIP} -9nf -k ${_hm_out}/${page}.1
    DEPENDS ${_hm_out}/${page}.1
    COMMENT "Compressing the manual page ${page}(1)")
  install(FILES ${_hm_out}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  list(APPEND _hm_gz ${_hm_out}/${page}.1.gz)
endforeach()
configure_file(${_hm_pkg}/changelog.in ${_hm_out}/changelog @ONLY)
add_custom_command(
  OUTPUT ${_hm_out}/changelog.gz
  COMMAND ${HM_GZIP} -9nf -k ${_hm_out}/changelog
  DEPENDS ${_hm_out}/changelog
  COMMENT "Compressing the changelog")
list(APPEND _hm_gz ${_hm_out}/changelog.gz)
install(FILES ${_hm_pkg}/copyright ${_hm_out}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/hanamori-layout)

install(FILES ${_hm_pkg}/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME hanamori-layout)

add_custom_target(hm_install_files ALL DEPENDS ${_hm_icons} ${_hm_gz})

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hanamori-layout)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${HM_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "page-layout editor for flyers, POP cards and business cards")
set(CPACK_PACKAGE_DESCRIPTION
  "Hanamori Layout is a Japanese-language desktop page-layout editor for
flyers, shop POP cards, business cards and event notices. Start from a
blank page or a built-in template, place text boxes, shapes, lines and
pictures, save the work as a .hmly package and export a print-ready PDF
with embedded font subsets.

An existing PDF can be opened as fixed pages to write over, and Microsoft
Publisher files can be imported (through LibreOffice Draw when it is
installed). The package also holds hanamori-cli, which runs the same jobs
from the command line.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Added to what dpkg-shlibdeps finds: SDL opens OpenGL through libGL.so.1 at
# run time, which no program links.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1")
# The Publisher conversion, and the interface fonts with their fallbacks for
# rare kanji and pictographs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "libreoffice-draw, fonts-morisawa-bizud-gothic, fonts-noto-cjk, fonts-symbola")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "fonts-ipaexfont")
include(CPack)

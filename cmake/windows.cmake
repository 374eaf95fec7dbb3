# The window program as a Windows GUI program: SDL's WinMain, no console,
# and its resources (icon, per-monitor DPI manifest, version).
set_target_properties(hanamori-layout PROPERTIES WIN32_EXECUTABLE ON)
target_link_libraries(hanamori-layout PRIVATE SDL2::SDL2main)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_hm_ico_pngs)
foreach(size 16 24 32 48 64 256)
  set(png ${CMAKE_BINARY_DIR}/icon/ico/${size}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icon/ico
    COMMAND ${HM_MAKE_ICON} ${png} - ${size}
    DEPENDS make_icon ${HM_MAKE_ICON}
    COMMENT "Drawing the ${size}x${size} icon"
    VERBATIM)
  list(APPEND _hm_ico_pngs ${png})
endforeach()
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/icon/hanamori-layout.ico
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/make_ico.py ${CMAKE_BINARY_DIR}/icon/hanamori-layout.ico ${_hm_ico_pngs}
  DEPENDS ${_hm_ico_pngs} ${CMAKE_SOURCE_DIR}/cmake/make_ico.py
  COMMENT "Packing the Windows icon"
  VERBATIM)
add_custom_target(hm_windows_icon DEPENDS ${CMAKE_BINARY_DIR}/icon/hanamori-layout.ico)

string(REPLACE "." "," HM_VERSION_COMMAS "${PROJECT_VERSION},0")
configure_file(${CMAKE_SOURCE_DIR}/src/app/hanamori-layout.rc.in ${CMAKE_BINARY_DIR}/icon/hanamori-layout.rc @ONLY)
target_sources(hanamori-layout PRIVATE ${CMAKE_BINARY_DIR}/icon/hanamori-layout.rc)
set_source_files_properties(${CMAKE_BINARY_DIR}/icon/hanamori-layout.rc PROPERTIES
  OBJECT_DEPENDS "${CMAKE_BINARY_DIR}/icon/hanamori-layout.ico;${CMAKE_SOURCE_DIR}/src/app/hanamori-layout.manifest")
add_dependencies(hanamori-layout hm_windows_icon)
target_include_directories(hanamori-layout PRIVATE ${CMAKE_BINARY_DIR}/icon)

# The file dialogs are the common dialogs' (comdlg32).
target_link_libraries(hm_app PUBLIC comdlg32)

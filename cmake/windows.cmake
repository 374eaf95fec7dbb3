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

string(REPLACE "." "," _hm_version_commas "${PROJECT_VERSION},0")
target_sources(hanamori-layout PRIVATE ${CMAKE_SOURCE_DIR}/src/app/hanamori-layout.rc)
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/app/hanamori-layout.rc PROPERTIES
  OBJECT_DEPENDS "${CMAKE_BINARY_DIR}/icon/hanamori-layout.ico;${CMAKE_SOURCE_DIR}/src/app/hanamori-layout.manifest")
add_dependencies(hanamori-layout hm_windows_icon)
target_include_directories(hanamori-layout PRIVATE ${CMAKE_BINARY_DIR}/icon ${CMAKE_SOURCE_DIR}/src/app)
target_compile_definitions(hanamori-layout PRIVATE HM_VERSION_COMMAS=${_hm_version_commas})

# The file dialogs are the common dialogs' (comdlg32).
target_link_libraries(hm_app PUBLIC comdlg32)

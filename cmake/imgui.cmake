# Dear ImGui 1.92 as the static library hm_imgui, compiled from the source
# folder scripts/fetch-imgui.sh unpacks into the user's cache, with our own
# build options (src/app/imgui_config.h) and our test-engine hooks
# (src/app/ui_probe.cpp). The window links hm_imgui; ui_probe.cpp must not be
# compiled a second time into another target.

set(HM_IMGUI_PINNED 1.92.2b)
if(NOT "$ENV{HM_CACHE_DIR}" STREQUAL "")
  set(_hm_cache "$ENV{HM_CACHE_DIR}")
elseif(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_hm_cache "$ENV{XDG_CACHE_HOME}/hanamori-layout")
else()
  set(_hm_cache "$ENV{HOME}/.cache/hanamori-layout")
endif()
# The pinned version, else the newest 1.92 the fetch fell back to.
set(_hm_imgui_default "${_hm_cache}/imgui-${HM_IMGUI_PINNED}")
if(NOT EXISTS "${_hm_imgui_default}/imgui.h")
  file(GLOB _hm_imgui_found LIST_DIRECTORIES true "${_hm_cache}/imgui-1.92.*")
  if(_hm_imgui_found)
    list(SORT _hm_imgui_found COMPARE NATURAL ORDER DESCENDING)
    list(GET _hm_imgui_found 0 _hm_imgui_default)
  endif()
endif()
set(HM_IMGUI_DIR "${_hm_imgui_default}" CACHE PATH
  "Unpacked Dear ImGui 1.92 source (scripts/setup.sh fetches it)")

set(_hm_imgui_files
  imgui.h imgui.cpp imgui_draw.cpp imgui_tables.cpp imgui_widgets.cpp
  misc/freetype/imgui_freetype.cpp misc/cpp/imgui_stdlib.cpp
  backends/imgui_impl_sdl2.cpp backends/imgui_impl_opengl3.cpp)
foreach(f ${_hm_imgui_files})
  if(NOT EXISTS "${HM_IMGUI_DIR}/${f}")
    message(FATAL_ERROR
      "Dear ImGui 1.92 source not found: ${HM_IMGUI_DIR}/${f} is missing.\n"
      "Run scripts/setup.sh (it fetches the source into ${_hm_cache}), "
      "or point HM_IMGUI_DIR at an unpacked Dear ImGui 1.92 source folder.")
  endif()
endforeach()
file(STRINGS "${HM_IMGUI_DIR}/imgui.h" _hm_imgui_version_line REGEX "^#define IMGUI_VERSION_NUM ")
string(REGEX MATCH "[0-9]+" _hm_imgui_version_num "${_hm_imgui_version_line}")
if(NOT _hm_imgui_version_num OR _hm_imgui_version_num LESS 19200 OR _hm_imgui_version_num GREATER_EQUAL 19300)
  message(FATAL_ERROR
    "${HM_IMGUI_DIR} holds Dear ImGui ${_hm_imgui_version_num}, not 1.92. "
    "Run scripts/setup.sh or point HM_IMGUI_DIR at a 1.92 source folder.")
endif()

find_package(SDL2 REQUIRED)
find_package(OpenGL REQUIRED)
find_package(Freetype REQUIRED)

file(GLOB _hm_imgui_core CONFIGURE_DEPENDS "${HM_IMGUI_DIR}/imgui*.cpp")
add_library(hm_imgui STATIC
  ${_hm_imgui_core}
  "${HM_IMGUI_DIR}/misc/freetype/imgui_freetype.cpp"
  "${HM_IMGUI_DIR}/misc/cpp/imgui_stdlib.cpp"
  "${HM_IMGUI_DIR}/backends/imgui_impl_sdl2.cpp"
  "${HM_IMGUI_DIR}/backends/imgui_impl_opengl3.cpp"
  "${CMAKE_SOURCE_DIR}/src/app/ui_probe.cpp")
# Third-party sources build without our warnings; only our file gets them.
set_source_files_properties("${CMAKE_SOURCE_DIR}/src/app/ui_probe.cpp"
  TARGET_DIRECTORY hm_imgui PROPERTIES COMPILE_OPTIONS "${HM_WARNINGS}")
target_include_directories(hm_imgui SYSTEM PUBLIC
  "${HM_IMGUI_DIR}" "${HM_IMGUI_DIR}/backends" "${HM_IMGUI_DIR}/misc/cpp" "${HM_IMGUI_DIR}/misc/freetype")
target_include_directories(hm_imgui PUBLIC "${CMAKE_SOURCE_DIR}/src")
target_compile_definitions(hm_imgui PUBLIC
  IMGUI_USER_CONFIG="${CMAKE_SOURCE_DIR}/src/app/imgui_config.h")
target_link_libraries(hm_imgui PUBLIC SDL2::SDL2 OpenGL::GL Freetype::Freetype ${CMAKE_DL_LIBS})

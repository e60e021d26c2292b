# The program's two icons: drawn at build time by Drawicons and compiled into the object library
# tavlik_programicons, which the program links so that ExtractIconA finds them in its own file.
set(TAVLIK_ICONS_DIR ${CMAKE_SOURCE_DIR}/resources/icons)
set(TAVLIK_ICONS_HEADER ${CMAKE_BINARY_DIR}/resources/icons/Programiconsdata.h)

add_executable(tavlik_drawicons ${TAVLIK_ICONS_DIR}/Drawicons.cpp)
target_link_libraries(tavlik_drawicons PRIVATE Qt6::Gui)
set_target_properties(tavlik_drawicons PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/resources/icons)

# Run at build time: leaks of the drawing tool do not fail a sanitized build.
add_custom_command(OUTPUT ${TAVLIK_ICONS_HEADER}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:tavlik_drawicons> ${TAVLIK_ICONS_HEADER}
  DEPENDS tavlik_drawicons
  COMMENT "Drawing the program's icons")

add_library(tavlik_programicons OBJECT ${TAVLIK_ICONS_DIR}/Programicons.cpp ${TAVLIK_ICONS_HEADER})
target_include_directories(tavlik_programicons PRIVATE ${CMAKE_BINARY_DIR}/resources/icons)
target_link_libraries(tavlik_programicons PUBLIC tavlik_platform)

# The emulated PC behind platform/pc.h, and its two front ends. A program links host_pc and
# exactly one front end; the front ends are object libraries so that their definitions of
# the PC's front-end hooks are always linked, whatever the order on the link line.
add_library(host_pc STATIC pc_screen.cpp pc_bios.cpp pc_keys.cpp)
target_include_directories(host_pc PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})

add_library(host_pc_scripted OBJECT scripted_pc.cpp)
target_link_libraries(host_pc_scripted PUBLIC host_pc editor_console)

# Terminal bytes to PC keys, and the code page's glyphs: pure functions, tested alone.
add_library(host_key_decoder STATIC key_decoder.cpp code_page_437.cpp)
target_link_libraries(host_key_decoder PUBLIC host_pc)

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/terminal_pc.cpp)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(NCURSESW REQUIRED IMPORTED_TARGET ncursesw)
  add_library(host_pc_terminal OBJECT terminal_pc.cpp terminal_screen.cpp)
  target_link_libraries(host_pc_terminal PUBLIC host_key_decoder host_pc host_files PkgConfig::NCURSESW)
endif()

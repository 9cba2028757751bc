# The console services (shared by both targets) and the demonstration program over them.
add_library(editor_console STATIC console.cpp)
target_include_directories(editor_console PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(editor_console PUBLIC host_pc)

if(TARGET host_pc_terminal)
  add_executable(console-demo console_demo.cpp)
  target_link_libraries(console-demo PRIVATE host_main editor_console common host_files host_pc_terminal)
endif()

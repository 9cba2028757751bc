# The console services (shared by both targets) and the demonstration program over them.
add_library(editor_console STATIC console.cpp)
target_include_directories(editor_console PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(editor_console PUBLIC host_pc)

if(TARGET host_pc_terminal)
  add_executable(console-demo console_demo.cpp)
  target_link_libraries(console-demo PRIVATE host_main editor_console common host_files host_pc_terminal)
endif()

# ---- DOS build (kept by the DOS side): the console services and CONDEMO.EXE ----
if(BUILD_DOS)
  add_dos_objects(console_dos SOURCES ${CMAKE_CURRENT_LIST_DIR}/console.cpp)
  add_dos_objects(console_demo_dos SOURCES ${CMAKE_CURRENT_LIST_DIR}/console_demo.cpp)
  add_dos_exe(condemo_exe OUTPUT CONDEMO.EXE OBJECT_LIBS console_demo_dos console_dos common_dos)
endif()

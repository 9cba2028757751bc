# The editor's logic (line store, line editor, editing loop) and the program VORNEK, built
# from the same sources for the host and for DOS.
set(EDITOR_LOGIC_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/line_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_editor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/edit_screen.cpp)

add_library(editor_logic STATIC ${EDITOR_LOGIC_SOURCES})
target_include_directories(editor_logic PUBLIC ${CMAKE_SOURCE_DIR})

# Replacing a file whole on the host (platform/safe_save.h).
add_library(host_safe_save STATIC ${CMAKE_SOURCE_DIR}/platform/host/safe_save.cpp
  ${CMAKE_SOURCE_DIR}/platform/host/save_system.cpp ${CMAKE_SOURCE_DIR}/platform/host/file_stamp.cpp)
target_include_directories(host_safe_save PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(host_safe_save PUBLIC host_files)
target_link_libraries(editor_logic PUBLIC host_safe_save)

if(TARGET editor_console AND TARGET host_pc AND TARGET host_pc_terminal)
  add_executable(vornek ${CMAKE_CURRENT_LIST_DIR}/vornek_main.cpp $<TARGET_OBJECTS:host_main>)
  target_link_libraries(vornek PRIVATE editor_logic editor_console host_pc host_pc_terminal
                        host_safe_save host_files common)
  # Only the few parts of the C++ library that the host layer uses are linked in, rather than
  # the whole shared library mapped: a smaller, faster-starting program.
  target_link_options(vornek PRIVATE -static-libstdc++ -static-libgcc)
endif()

if(BUILD_DOS)
  add_dos_objects(editor_dos SOURCES ${EDITOR_LOGIC_SOURCES} ${CMAKE_CURRENT_LIST_DIR}/vornek_main.cpp
    ${CMAKE_SOURCE_DIR}/platform/dos/safe_save.cpp ${CMAKE_SOURCE_DIR}/platform/dos/file_stamp.cpp)
  if(TARGET console_dos)
    add_dos_exe(vornek_exe OUTPUT VORNEK.EXE OBJECT_LIBS editor_dos console_dos common_dos)
  endif()
endif()

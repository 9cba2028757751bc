# Flags that turn g++ into a 16-bit real-mode compiler for the DOS build. 32-bit operations
# carry operand-size prefixes, so the programs need a 386 or later.
set(DOS_CXX_FLAGS
  -m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti
  -fno-asynchronous-unwind-tables -fno-pic -fno-pie -fno-stack-protector
  -fno-threadsafe-statics --param=min-pagesize=0)

# Compiles SOURCES with the DOS flags into the object library NAME. The shared logic is
# always built this way, so a use of the standard library, the heap or exceptions in it
# fails the normal build. INCLUDES are extra include folders.
function(add_dos_objects NAME)
  cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDES" ${ARGN})
  add_library(${NAME} OBJECT ${ARG_SOURCES})
  target_compile_options(${NAME} PRIVATE ${DOS_CXX_FLAGS})
  target_include_directories(${NAME} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/platform/dos ${ARG_INCLUDES})
  set_target_properties(${NAME} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
endfunction()

# Flags that turn g++ into a 16-bit real-mode compiler for the DOS build. 32-bit operations
# carry operand-size prefixes, so the programs need a 386 or later.
# -Os keeps ZELT.EXE under 8 KiB; -O2 runs its passes a tenth or so faster on the
# emulated 386 but makes it larger than that (bench/dos_bench.sh measures both).
# -mpreferred-stack-boundary=2: 16-bit code with no SSE gains nothing from a 16-byte aligned
# stack, and keeping it so costs padding around every call. -fomit-frame-pointer frees BP
# (no debugger walks these stacks). Together they take about 700 bytes off ZELT.EXE and make
# its passes a few per cent faster.
set(DOS_OPTIMIZE -Os CACHE STRING "Optimisation flags of the DOS build")
separate_arguments(DOS_OPTIMIZE_LIST UNIX_COMMAND "${DOS_OPTIMIZE}")
set(DOS_CXX_FLAGS
  -m16 -march=i386 ${DOS_OPTIMIZE_LIST} -ffreestanding -fno-exceptions -fno-rtti
  -fno-asynchronous-unwind-tables -fno-pic -fno-pie -fno-stack-protector
  -fno-threadsafe-statics --param=min-pagesize=0 -mpreferred-stack-boundary=2 -fomit-frame-pointer)

# Compiles SOURCES with the DOS flags into the object library NAME. The shared logic is
# always built this way, so a use of the standard library, the heap or exceptions in it
# fails the normal build. The objects see the seam's headers with the DOS constants
# (platform/dos/include/platform/target.h); INCLUDES are extra include folders.
function(add_dos_objects NAME)
  cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDES" ${ARGN})
  add_library(${NAME} OBJECT ${ARG_SOURCES})
  target_compile_options(${NAME} PRIVATE ${DOS_CXX_FLAGS})
  target_include_directories(${NAME} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/platform/dos/include
    ${ARG_INCLUDES})
  set_target_properties(${NAME} PROPERTIES POSITION_INDEPENDENT_CODE OFF DOS_OBJECTS ON)
endfunction()

# The DOS programs are linked with our own start-up and runtime (platform/dos) by GNU ld;
# objcopy makes the flat image, which mz_image turns into an .EXE. -ffunction-sections with
# --gc-sections leaves out what a program does not call.
list(APPEND DOS_CXX_FLAGS -ffunction-sections -fdata-sections)
set(DOS_LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/platform/dos/dos.ld)
find_program(DOS_LD NAMES ld REQUIRED)
find_program(DOS_OBJCOPY NAMES objcopy REQUIRED)

# add_dos_exe(NAME OUTPUT <FILE.EXE> OBJECT_LIBS <libs...>) links the DOS object libraries
# (made with add_dos_objects, one of them defining program_main) with the DOS platform
# (platform_dos: start-up, files, console output, safe save, PC services, runtime) into
# build/<FILE.EXE>, as part of the default build. DIRECTORY puts it elsewhere (test
# programs). SIZE_BELOW <bytes> fails the build when the .EXE would reach that size.
function(add_dos_exe NAME)
  cmake_parse_arguments(ARG "" "OUTPUT;DIRECTORY;SIZE_BELOW" "OBJECT_LIBS" ${ARGN})
  if(NOT ARG_DIRECTORY)
    set(ARG_DIRECTORY ${CMAKE_BINARY_DIR})
  endif()
  set(objects $<TARGET_OBJECTS:platform_dos>)
  foreach(lib ${ARG_OBJECT_LIBS})
    list(APPEND objects $<TARGET_OBJECTS:${lib}>)
  endforeach()
  set(linked ${CMAKE_CURRENT_BINARY_DIR}/${NAME}.elf)
  set(image ${CMAKE_CURRENT_BINARY_DIR}/${NAME}.bin)
  set(output ${ARG_DIRECTORY}/${ARG_OUTPUT})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${DOS_LD} -m elf_i386 -nostdlib --gc-sections --no-warn-rwx-segments
            -T ${DOS_LINKER_SCRIPT} -Map ${CMAKE_CURRENT_BINARY_DIR}/${NAME}.map
            -o ${linked} ${objects}
    COMMAND ${DOS_OBJCOPY} -O binary ${linked} ${image}
    COMMAND mz_image ${image} ${output} ${ARG_SIZE_BELOW}
    DEPENDS ${objects} platform_dos ${ARG_OBJECT_LIBS} mz_image ${DOS_LINKER_SCRIPT}
    COMMAND_EXPAND_LISTS
    VERBATIM)
  add_custom_target(${NAME} ALL DEPENDS ${output})
endfunction()

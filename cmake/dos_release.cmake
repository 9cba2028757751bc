# build/dos-release/: what a DOS user copies to the DOS machine, with 8.3 names, and a zip of
# it. The DOS images are taken from where their rules leave them, build/VORNEK.EXE and
# build/ZELT.EXE.
set(DOS_RELEASE_DIR ${CMAKE_BINARY_DIR}/dos-release)
set(DOS_RELEASE_ZIP ${CMAKE_BINARY_DIR}/vornek-${PROJECT_VERSION}-dos.zip)
set(DOS_RELEASE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/make_dos_release.cmake)

add_custom_command(
  OUTPUT ${DOS_RELEASE_ZIP} ${DOS_RELEASE_DIR}/VORNEK.EXE ${DOS_RELEASE_DIR}/ZELT.EXE
         ${DOS_RELEASE_DIR}/README.TXT
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DIMAGE_DIR=${CMAKE_BINARY_DIR}
          -DRELEASE_DIR=${DOS_RELEASE_DIR} -DZIP=${DOS_RELEASE_ZIP} -DVERSION=${PROJECT_VERSION}
          -P ${DOS_RELEASE_SCRIPT}
  DEPENDS ${CMAKE_BINARY_DIR}/VORNEK.EXE ${CMAKE_BINARY_DIR}/ZELT.EXE ${DOS_RELEASE_SCRIPT}
          ${CMAKE_SOURCE_DIR}/docs/dos-readme.txt ${CMAKE_SOURCE_DIR}/LICENSE
          ${CMAKE_SOURCE_DIR}/samples/welcome.txt
          ${CMAKE_SOURCE_DIR}/samples/two-language.txt ${CMAKE_SOURCE_DIR}/samples/high-bytes.tab
  COMMENT "Making the DOS release folder and its zip"
  VERBATIM)
add_custom_target(dos_release ALL DEPENDS ${DOS_RELEASE_ZIP})
# The images are made in other folders: their targets must come first.
add_dependencies(dos_release vornek_exe zelt_exe)

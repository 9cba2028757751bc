# build/dos-release/: what a DOS user copies to the DOS machine, with 8.3 names, and a zip of
# it; and build/VORNEK.ZIP, the same programs and documents in the layout that DOS
# distributions' package tools install (APPINFO, BIN, DOC/VORNEK, SOURCE/VORNEK), staged in
# build/dos-package/. The DOS images are taken from where their rules leave them,
# build/VORNEK.EXE and build/ZELT.EXE.
set(DOS_RELEASE_DIR ${CMAKE_BINARY_DIR}/dos-release)
set(DOS_RELEASE_ZIP ${CMAKE_BINARY_DIR}/vornek-${PROJECT_VERSION}-dos.zip)
set(DOS_RELEASE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/make_dos_release.cmake)
set(DOS_PACKAGE_DIR ${CMAKE_BINARY_DIR}/dos-package)
set(DOS_PACKAGE_ZIP ${CMAKE_BINARY_DIR}/VORNEK.ZIP)

# The package carries the sources as one zip: the tree's folders, not the build folders that
# may sit beside them. The list is rewritten only when it changes.
file(GLOB_RECURSE DOS_PACKAGE_SOURCES CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}
  ${CMAKE_SOURCE_DIR}/.ci/* ${CMAKE_SOURCE_DIR}/bench/* ${CMAKE_SOURCE_DIR}/cmake/*
  ${CMAKE_SOURCE_DIR}/common/* ${CMAKE_SOURCE_DIR}/console/* ${CMAKE_SOURCE_DIR}/delimit/*
  ${CMAKE_SOURCE_DIR}/docs/* ${CMAKE_SOURCE_DIR}/editor/* ${CMAKE_SOURCE_DIR}/platform/*
  ${CMAKE_SOURCE_DIR}/samples/* ${CMAKE_SOURCE_DIR}/scripts/* ${CMAKE_SOURCE_DIR}/tests/*)
list(APPEND DOS_PACKAGE_SOURCES .gitignore CMakeLists.txt LICENSE README.md run.sh test.sh)
list(SORT DOS_PACKAGE_SOURCES)
list(JOIN DOS_PACKAGE_SOURCES "\n" DOS_PACKAGE_SOURCE_LINES)
set(DOS_PACKAGE_SOURCE_LIST ${CMAKE_BINARY_DIR}/dos-package-sources.txt)
file(GENERATE OUTPUT ${DOS_PACKAGE_SOURCE_LIST} CONTENT "${DOS_PACKAGE_SOURCE_LINES}\n")
list(TRANSFORM DOS_PACKAGE_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE DOS_PACKAGE_SOURCE_PATHS)

add_custom_command(
  OUTPUT ${DOS_RELEASE_ZIP} ${DOS_RELEASE_DIR}/VORNEK.EXE ${DOS_RELEASE_DIR}/ZELT.EXE
         ${DOS_RELEASE_DIR}/README.TXT ${DOS_PACKAGE_ZIP}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DIMAGE_DIR=${CMAKE_BINARY_DIR}
          -DRELEASE_DIR=${DOS_RELEASE_DIR} -DZIP=${DOS_RELEASE_ZIP} -DVERSION=${PROJECT_VERSION}
          -DPACKAGE_DIR=${DOS_PACKAGE_DIR} -DPACKAGE_ZIP=${DOS_PACKAGE_ZIP}
          -DSOURCE_LIST=${DOS_PACKAGE_SOURCE_LIST}
          -P ${DOS_RELEASE_SCRIPT}
  DEPENDS ${CMAKE_BINARY_DIR}/VORNEK.EXE ${CMAKE_BINARY_DIR}/ZELT.EXE ${DOS_RELEASE_SCRIPT}
          ${CMAKE_SOURCE_DIR}/docs/dos-readme.txt ${CMAKE_SOURCE_DIR}/LICENSE
          ${CMAKE_SOURCE_DIR}/samples/welcome.txt
          ${CMAKE_SOURCE_DIR}/samples/two-language.txt ${CMAKE_SOURCE_DIR}/samples/high-bytes.tab
          ${DOS_PACKAGE_SOURCE_LIST} ${DOS_PACKAGE_SOURCE_PATHS}
  COMMENT "Making the DOS release folder, its zip and the DOS package"
  VERBATIM)
add_custom_target(dos_release ALL DEPENDS ${DOS_RELEASE_ZIP} ${DOS_PACKAGE_ZIP})
# The images are made in other folders: their targets must come first.
add_dependencies(dos_release vornek_exe zelt_exe)

# Run by the dos_release target (cmake -P): fills RELEASE_DIR afresh and zips it into ZIP;
# then lays the same files out in PACKAGE_DIR as DOS package tools install them, with the
# sources of SOURCE_LIST as one zip, and zips that into PACKAGE_ZIP.
# The text files a DOS user reads get CR LF line ends; the sample and its table keep their
# bytes, so that ZELT gives the same result on them as the host zelt.
file(REMOVE_RECURSE ${RELEASE_DIR})
file(MAKE_DIRECTORY ${RELEASE_DIR})

function(copy_bytes source target)
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy ${source} ${RELEASE_DIR}/${target}
                  COMMAND_ERROR_IS_FATAL ANY)
endfunction()

function(write_crlf target text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${target} "${text}")
endfunction()

function(copy_text_crlf source target)
  file(READ ${source} text)
  string(REPLACE "@PROJECT_VERSION@" "${VERSION}" text "${text}")
  write_crlf(${RELEASE_DIR}/${target} "${text}")
endfunction()

copy_bytes(${IMAGE_DIR}/VORNEK.EXE VORNEK.EXE)
copy_bytes(${IMAGE_DIR}/ZELT.EXE ZELT.EXE)
copy_text_crlf(${SOURCE_DIR}/docs/dos-readme.txt README.TXT)
copy_text_crlf(${SOURCE_DIR}/samples/welcome.txt WELCOME.TXT)
copy_text_crlf(${SOURCE_DIR}/LICENSE LICENSE.TXT)
copy_bytes(${SOURCE_DIR}/samples/two-language.txt TWO-LANG.TXT)
copy_bytes(${SOURCE_DIR}/samples/high-bytes.tab HIGHBYTE.TAB)

set(programs VORNEK.EXE ZELT.EXE)
set(documents README.TXT LICENSE.TXT WELCOME.TXT TWO-LANG.TXT HIGHBYTE.TAB)
file(REMOVE ${ZIP})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip ${programs} ${documents}
  WORKING_DIRECTORY ${RELEASE_DIR}
  COMMAND_ERROR_IS_FATAL ANY)

# The package: its name (at most 8 lower-case letters, digits or _) names the .LSM file.
file(REMOVE_RECURSE ${PACKAGE_DIR})
file(MAKE_DIRECTORY ${PACKAGE_DIR}/APPINFO ${PACKAGE_DIR}/BIN ${PACKAGE_DIR}/DOC/VORNEK
     ${PACKAGE_DIR}/SOURCE/VORNEK)
foreach(program ${programs})
  file(COPY_FILE ${RELEASE_DIR}/${program} ${PACKAGE_DIR}/BIN/${program})
endforeach()
foreach(document ${documents})
  file(COPY_FILE ${RELEASE_DIR}/${document} ${PACKAGE_DIR}/DOC/VORNEK/${document})
endforeach()
# SOURCE_DATE_EPOCH, where set, fixes the date (a reproducible build).
string(TIMESTAMP entered "%Y-%m-%d" UTC)
write_crlf(${PACKAGE_DIR}/APPINFO/VORNEK.LSM "Begin3
Title:          VORNEK
Version:        ${VERSION}
Entered-date:   ${entered}
Description:    A full-screen editor for ASCII files of up to 255 lines of 80
                characters (VORNEK), and a batch utility that marks or unmarks
                the runs of two languages in a file with two delimiters (ZELT).
Keywords:       editor, text, languages, delimiters
Author:         the VORNEK and ZELT developers
Maintained-by:  the VORNEK and ZELT developers
Platforms:      DOS (a 386 or later)
Copying-policy: MIT
End
")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar cf ${PACKAGE_DIR}/SOURCE/VORNEK/SOURCES.ZIP --format=zip
          --files-from=${SOURCE_LIST}
  WORKING_DIRECTORY ${SOURCE_DIR}
  COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${PACKAGE_ZIP})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar cf ${PACKAGE_ZIP} --format=zip APPINFO BIN DOC SOURCE
  WORKING_DIRECTORY ${PACKAGE_DIR}
  COMMAND_ERROR_IS_FATAL ANY)

# Run by the dos_release target (cmake -P): fills RELEASE_DIR afresh and zips it into ZIP.
# The text files a DOS user reads get CR LF line ends; the sample and its table keep their
# bytes, so that ZELT gives the same result on them as the host zelt.
file(REMOVE_RECURSE ${RELEASE_DIR})
file(MAKE_DIRECTORY ${RELEASE_DIR})

function(copy_bytes source target)
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy ${source} ${RELEASE_DIR}/${target}
                  COMMAND_ERROR_IS_FATAL ANY)
endfunction()

function(copy_text_crlf source target)
  file(READ ${source} text)
  string(REPLACE "@PROJECT_VERSION@" "${VERSION}" text "${text}")
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${RELEASE_DIR}/${target} "${text}")
endfunction()

copy_bytes(${IMAGE_DIR}/VORNEK.EXE VORNEK.EXE)
copy_bytes(${IMAGE_DIR}/ZELT.EXE ZELT.EXE)
copy_text_crlf(${SOURCE_DIR}/docs/dos-readme.txt README.TXT)
copy_text_crlf(${SOURCE_DIR}/samples/welcome.txt WELCOME.TXT)
copy_text_crlf(${SOURCE_DIR}/LICENSE LICENSE.TXT)
copy_bytes(${SOURCE_DIR}/samples/two-language.txt TWO-LANG.TXT)
copy_bytes(${SOURCE_DIR}/samples/high-bytes.tab HIGHBYTE.TAB)

file(REMOVE ${ZIP})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip
          VORNEK.EXE ZELT.EXE README.TXT LICENSE.TXT WELCOME.TXT TWO-LANG.TXT HIGHBYTE.TAB
  WORKING_DIRECTORY ${RELEASE_DIR}
  COMMAND_ERROR_IS_FATAL ANY)

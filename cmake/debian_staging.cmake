# Run by CPack on the staged files before it builds the .deb: Debian wants the manual pages
# compressed with gzip -9n, a changelog.gz beside the copyright file (the package is its own
# upstream), binaries without the .comment and .note sections, and our lintian overrides.
set(staged ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
find_program(GZIP gzip REQUIRED)

file(GLOB pages ${staged}/share/man/man1/*.1)
foreach(page ${pages})
  execute_process(COMMAND ${GZIP} -9nf ${page} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# The package's one changelog entry, from the version and maintainer that CPack was given.
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(changelog ${staged}/share/doc/${CPACK_PACKAGE_NAME}/changelog)
file(WRITE ${changelog}
"${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium

  * Release ${CPACK_PACKAGE_VERSION} of vornek and zelt${CPACK_VORNEK_RELEASE_HOLDS}.

 -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}
")
execute_process(COMMAND ${GZIP} -9nf ${changelog} COMMAND_ERROR_IS_FATAL ANY)

file(GLOB programs ${staged}/bin/*)
foreach(program ${programs})
  execute_process(COMMAND ${CPACK_VORNEK_STRIP} --remove-section=.comment --remove-section=.note ${program}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()

file(MAKE_DIRECTORY ${staged}/share/lintian/overrides)
configure_file(${CPACK_VORNEK_LINTIAN_OVERRIDES} ${staged}/share/lintian/overrides/${CPACK_PACKAGE_NAME} COPYONLY)

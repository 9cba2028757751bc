# What `cmake --install` puts where. GNUInstallDirs, so that --prefix and DESTDIR work as
# usual: the two programs, their manual pages, the README and the samples, and with the
# DOS build the DOS programs and their README. Test programs are never installed.
include(GNUInstallDirs)
set(VORNEK_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/vornek)

install(TARGETS vornek zelt RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/docs/vornek.1 ${CMAKE_SOURCE_DIR}/docs/zelt.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/copyright
        DESTINATION ${VORNEK_DOC_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/samples/welcome.txt ${CMAKE_SOURCE_DIR}/samples/two-language.txt
              ${CMAKE_SOURCE_DIR}/samples/high-bytes.tab
        DESTINATION ${VORNEK_DOC_DIR}/samples)

if(BUILD_DOS)
  include(${CMAKE_CURRENT_LIST_DIR}/dos_release.cmake)
  install(FILES ${DOS_RELEASE_DIR}/VORNEK.EXE ${DOS_RELEASE_DIR}/ZELT.EXE ${DOS_RELEASE_DIR}/README.TXT
          DESTINATION ${CMAKE_INSTALL_DATADIR}/vornek/dos)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)

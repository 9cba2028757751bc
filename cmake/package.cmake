# The Debian package (`cpack -G DEB` in the build folder): one package, vornek, with both
# programs and everything `cmake --install` puts in place, under /usr. The dependencies come
# from dpkg-shlibdeps' scan of the binaries (dpkg-dev).
set(VORNEK_MAINTAINER "VORNEK and ZELT maintainers <maintainers@users.noreply.c-seed-1b61cd3a.example>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vornek)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen editor for small ASCII files, and a two-language delimiter")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"VORNEK is a full-screen editor for one ASCII file of at most 255 lines of
80 characters, in a terminal of at least 80 columns and 25 rows. It saves
by replacing the file only once the new text is completely written.
.
ZELT is a batch utility for files that mix two languages, such as ASCII
text with runs of bytes 128 to 255: it writes one delimiter in front of
every run of the first language and another in front of every run of the
second, or copies a delimited file without the delimiters.")
# Only a build for x86 makes the DOS executables (BUILD_DOS).
if(BUILD_DOS)
  string(APPEND CPACK_DEBIAN_PACKAGE_DESCRIPTION "
.
The package also holds both programs built as 16-bit DOS executables.")
  set(CPACK_VORNEK_RELEASE_HOLDS ", with their DOS builds")
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VORNEK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A cross build is packaged for the processor it was built for: its toolchain file names that
# Debian architecture (cmake/aarch64-linux-gnu.cmake).
if(CMAKE_CROSSCOMPILING AND DEBIAN_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${DEBIAN_ARCHITECTURE})
endif()
# Debian wants the manual pages and the changelog compressed, which cmake --install does
# not do: the staging script does it for the package alone.
set(CPACK_VORNEK_STRIP ${CMAKE_STRIP})  # the build's own, which reads a cross build's programs
set(CPACK_VORNEK_LINTIAN_OVERRIDES ${CMAKE_SOURCE_DIR}/docs/lintian-overrides)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_staging.cmake)
include(CPack)

# Debian's hardening: the whole offset table read-only from the start.
target_link_options(vornek PRIVATE -Wl,-z,relro,-z,now)
target_link_options(zelt PRIVATE -Wl,-z,relro,-z,now)

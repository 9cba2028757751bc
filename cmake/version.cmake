# The version that project() gives, compiled into both programs on both targets: the DOS
# build has no other way to know it, so it comes from a generated header.
configure_file(${CMAKE_CURRENT_LIST_DIR}/program_version.h.in
               ${CMAKE_BINARY_DIR}/generated/program_version.h @ONLY)
include_directories(${CMAKE_BINARY_DIR}/generated)

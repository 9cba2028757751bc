# The host programs call the C library's checked variants of read, write and the string
# routines where the compiler can see the buffer sizes, as Debian's packages do. Not in the
# sanitizer builds, whose checkers replace those routines, and never in the DOS objects.
if(NOT SANITIZE AND NOT FUZZ)
  add_compile_options("$<$<NOT:$<BOOL:$<TARGET_PROPERTY:DOS_OBJECTS>>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()

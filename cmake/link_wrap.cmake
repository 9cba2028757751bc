# Tests see some of the editor's calls, and some system calls of the host's files, by wrapping
# them at the link (ld --wrap): a call of the function reaches __wrap_<linker name>, which
# calls the function as __real_<linker name>.
# These are the linker names of the functions that may be wrapped, in one place; beside each
# wrapper a static_assert holds the signature that its name encodes, so a changed signature
# fails to compile there rather than with an unresolved symbol at the link.
set(LINKER_NAME_read_key _Z8read_keyv)
set(LINKER_NAME_write_at _Z8write_atsssPKc)
set(LINKER_NAME_scroll_text _Z11scroll_textsss)
set(LINKER_NAME_edit_line _Z9edit_linePcPssssPKs)
set(LINKER_NAME_fallocate fallocate)

# wrap_at_link(TARGET PRIVATE|INTERFACE|PUBLIC FUNCTION...): the target's link (or its users')
# sends each named function's calls to its wrapper.
function(wrap_at_link TARGET SCOPE)
  foreach(function IN LISTS ARGN)
    if(NOT DEFINED LINKER_NAME_${function})
      message(FATAL_ERROR "wrap_at_link: no linker name for ${function} in cmake/link_wrap.cmake")
    endif()
    target_link_options(${TARGET} ${SCOPE} -Wl,--wrap=${LINKER_NAME_${function}})
  endforeach()
endfunction()

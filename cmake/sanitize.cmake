# -DSANITIZE=ON builds the host code with the address and undefined-behaviour checkers, so
# that an out-of-bounds access or an overflow in a test stops it with a report. Any finding
# ends the process (no recovery), so a CTest run fails on it. The DOS objects are compiled
# by their own flags for a 16-bit target and never get these: add_dos_objects marks them.
option(SANITIZE "Build the host code with AddressSanitizer and UBSan" OFF)

if(SANITIZE)
  set(SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer
      -fno-sanitize-recover=all)
  # -O1 (after the build type's own level, so it wins) builds in about half the time of
  # -O3 and runs the tests as fast here: the checks, not the code, take the time.
  add_compile_options("$<$<NOT:$<BOOL:$<TARGET_PROPERTY:DOS_OBJECTS>>>:${SANITIZE_FLAGS};-O1>")
  add_link_options(${SANITIZE_FLAGS})
endif()

# -DFUZZ=ON (with clang) adds the libFuzzer targets of tests/fuzz; tests/fuzz/run.sh uses it.
# The host code is built with the same checkers and with libFuzzer's coverage, so that the
# targets link the libraries that the programs link; a harness that is checked but not
# fuzzed (the emulated PC) sets the property NO_FUZZ_COVERAGE to go without the coverage.
option(FUZZ "Build the libFuzzer targets under tests/fuzz (clang only)" OFF)

if(FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "FUZZ=ON needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  set(FUZZ_FLAGS -g -O1 -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  set(FUZZ_COVERAGE "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:NO_FUZZ_COVERAGE>>>:-fsanitize=fuzzer-no-link>")
  add_compile_options("$<$<NOT:$<BOOL:$<TARGET_PROPERTY:DOS_OBJECTS>>>:${FUZZ_FLAGS};${FUZZ_COVERAGE}>")
  add_link_options(-fsanitize=address,undefined)
endif()

#pragma once
// What `zelt --help` prints (and ZELT /? on DOS), and its version line. Terse: ZELT.EXE must
// stay under 8 KiB; the manual page and the README say the rest.
#include "program_version.h"

inline constexpr char ZELT_VERSION_LINE[] = "zelt " PROGRAM_VERSION "\n" PROGRAM_LICENCE_LINE;

inline constexpr char ZELT_HELP[] =
    "Usage: zelt INPUT OUTPUT FIRST SECOND TABLE MODE\n"
    "       zelt --help | --version    (on DOS also /?)\n"
    "+D, +d: FIRST before runs of bytes TABLE does not list, SECOND before runs\n"
    "it lists. -D, -d: copy INPUT without them. TABLE: one byte a line.\n"
    "Notation: \\N is the byte N (1 to 3 digits), \\\\ a backslash.\n"
    "Status and zelt.err: 1 usage 2 mode 3 table 4 table line 5 input 6 output\n";

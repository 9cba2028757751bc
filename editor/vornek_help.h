#pragma once
// What `vornek --help` prints (and VORNEK /? on DOS): the command line, the keys, the limits.

#include "program_version.h"

// PROGRAM_VERSION and PROGRAM_LICENCE_LINE have to be macros for string literals, because only
// adjacent literals are joined here.
inline constexpr char VORNEK_VERSION_LINE[] = "vornek " PROGRAM_VERSION "\n" PROGRAM_LICENCE_LINE;

inline constexpr char VORNEK_HELP[] =
    "Usage: vornek FILE [-f]\n"
    "       vornek --help | --version    (on DOS also /?)\n"
    "\n"
    "Edits FILE, an ASCII file of at most 255 lines of at most 80 characters.\n"
    "A missing FILE is offered for creation. -f makes the DOS build wait for the\n"
    "retrace on colour screens that flicker.\n"
    "\n"
    "  Left, Right, Up, Down  a character or a line\n"
    "  Home, End              start of the line, just after its last character\n"
    "  Ctrl+Left, Ctrl+Right  a word\n"
    "  PgUp, PgDn             23 lines\n"
    "  Ctrl+Home, Ctrl+End    the first or the last line\n"
    "  Ins                    insert or overwrite\n"
    "  Backspace, Del         remove the character before or under the cursor\n"
    "  Enter, Alt+S           open an empty line below or above this one\n"
    "  Ctrl+Y                 delete this line\n"
    "  Esc                    save? Y saves, N leaves the file as it was, Esc goes back\n"
    "\n"
    "In a terminal, bytes 128-255 are shown and typed as the DOS code page that\n"
    "VORNEK_CODEPAGE names: 437 (when unset or empty), 850, 852, 855, 857, 860,\n"
    "861, 862, 863, 864, 865, 866 or 869 (866 for Russian text); on DOS the\n"
    "machine's own font shows them.\n"
    "\n"
    "Files are read with LF or CR LF line ends; a save writes the file's own\n"
    "(its first line end decides; a new file gets LF; DOS always writes CR LF).\n"
    "A save replaces the file only once the new text is completely written. When\n"
    "the terminal goes away or a signal ends the editor, changed text is kept in\n"
    "FILE.save (or FILE.save.1 to FILE.save.99; else in $HOME or /tmp). The next\n"
    "vornek FILE offers it: Y edits it (a save removes it), N keeps it for later.\n"
    "ESCDELAY gives the milliseconds after which a lone Esc counts as Esc (100).\n"
    "Exit status: 1 after a read, create or write error, when the terminal is\n"
    "unfit or lost, or when VORNEK_CODEPAGE names no page above, else 0.\n";

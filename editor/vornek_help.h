#pragma once
// What `vornek --help` prints (and VORNEK /? on DOS): the command line, the keys, the limits.

#include "program_version.h"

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
    "Files are read with LF or CR LF line ends and written with CR LF. A save\n"
    "replaces the file only once the new text is completely written. When the\n"
    "terminal goes away or a signal ends the editor, changed text is kept in\n"
    "FILE.save (or FILE.save.1 to FILE.save.99). ESCDELAY gives the milliseconds\n"
    "after which a lone Esc counts as Esc (100). Exit status: 1 after a read,\n"
    "create or write error or when the terminal is unfit or lost, else 0.\n";

#pragma once
// The host's side of platform/text_rescue.h: the text as loaded, the save under way, and the
// rescue file written when the program must end at once (a hangup, a signal to end, a
// fault, a terminal gone) or ends after a save that damaged the file. Everything the rescue
// itself does is async-signal-safe, so a signal handler may call it; the text must then be
// whole, which the caller makes sure of.
#include <csignal>
#include <cstddef>

namespace text_rescue {

// The signals that end the program through the rescue. The front end blocks them while the
// program runs and lets them in only where the text is whole (waiting for a key, writing the
// screen, and during a save, through save_begun); before this is called, saves leave the
// signal mask alone.
void guard_signals(const sigset_t& signals);

// A save is writing the text to `temporary`, a fresh file that the rescue removes, or with
// nullptr to the file itself. The guarded signals are let in until save_ended.
void save_begun(const char* temporary);
// The save writes into the old file (in place): from now until a save works, the file on
// disk may be damaged, and every way out keeps the text.
void writing_into_file();
// The complete fresh file of the save under way is being copied into the old file: the
// file may be damaged from now on, and the fresh file is the text's copy on disk. The
// rescue removes it only once the text is in a rescue file; a save that works removes it.
void copy_begun();
// `placed`: the text is in place, the file whole.
void save_ended(bool placed);

// Removes a save's unfinished fresh file; writes the text, when it differs from the text as
// loaded or a save has damaged the file, to the first free NAME.save, NAME.save.1 ...
// NAME.save.99 beside the file, else under the file's own name in $HOME, in the home folder
// of the password database, in $TMPDIR or in /tmp (a name too long is shortened to fit).
// `message` gets the line for the user, NUL-terminated, control bytes of names shown as '?',
// or "" when nothing was written or needed writing.
void rescue(char* message, size_t size);

}  // namespace text_rescue

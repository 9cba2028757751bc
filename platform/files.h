#pragma once
// Byte files, the same on every target. Nothing here translates bytes: the text-mode rules
// (CR dropped, Ctrl-Z ends, LF written as CR LF) are done by the callers, identically
// everywhere. Every operation reports failure by its result; none prints or exits.
#include <cstdint>

namespace platform {

constexpr int NO_FILE = -1;

// Opens an existing file for reading. A directory, a missing file or one that cannot be
// read gives NO_FILE.
int open_for_reading(const char* name);
// Creates a file, or empties an existing one, for writing. A directory gives NO_FILE.
int open_for_writing(const char* name);
// Reads up to `size` bytes; gives the count read, 0 at the end of the file, -1 on an error.
int32_t read_bytes(int file, uint8_t* buffer, uint32_t size);
// Writes all `size` bytes; false on an error or a short write (a full disk).
bool write_bytes(int file, const uint8_t* data, uint32_t size);
// Closes the file; false when data still buffered could not be written.
bool close_file(int file);
// Removes a plain file. Under a symbolic link it removes the plain file that the link
// names and leaves the link. Anything else (a device, a pipe, a folder) is left alone and
// gives false.
bool remove_file(const char* name);
// True when both names denote one existing file, also through links or another spelling
// of the path.
bool same_file(const char* first, const char* second);

// What tells one version of a file from another: whether it exists, which file has the
// name, its size, its modification time and (where the system keeps one) the time of its
// last change of any kind, which no program can set back. Only compared whole.
struct FileStamp {
  bool exists;
  uint32_t size_low, size_high;
  uint32_t time_low, time_high, time_fraction;  // DOS: date and time in time_low
  uint32_t device, node_low, node_high;         // DOS has no identity beyond the name
  uint32_t change_low, change_high, change_fraction;  // DOS keeps none
};

// The stamp of the file a name denotes now; `exists` false when there is none.
FileStamp stamp_of_name(const char* name);
// The stamp of a file open for reading, as it was opened (no later change of the name
// can slip in between); `exists` false when it cannot be taken. Reading goes on from the
// file's start.
FileStamp stamp_of_file(int file);
bool same_stamp(const FileStamp& first, const FileStamp& second);

// What a file held when it was read, as a 64-bit digest of its bytes: where a stamp shows
// a change only in its times (a chmod, a chown, a new hard link move the change time), the
// bytes tell whether the content changed. `known` false where none is taken (DOS, a file
// too large to read twice, anything but a plain file).
struct FileDigest {
  bool known;
  uint32_t low, high;
};
// The digest of the bytes of a file open for reading, taken without moving its position.
FileDigest digest_of_file(int file);
// The digest of the file under the name; none where it cannot be read. Never waits: a pipe
// that no one writes is not waited for.
FileDigest digest_of_name(const char* name);

// Makes `data` the whole content of the file `name`. On the host it is written as a new
// file beside it (owner-only while written, then mode 0666 less the umask) and renamed onto
// the name: a symbolic link
// found there is replaced, never followed, and a reader sees the old content or the new,
// never a part. When the new content cannot be placed there (no free inode, a full disk),
// the host removes what the name held, a link itself rather than its target, so that the
// name never shows a content older than the call. DOS creates or empties the file and
// writes it. False when that failed.
bool replace_file(const char* name, const uint8_t* data, uint32_t size);

// The output of a batch run, which should hold a whole result or keep what it held. On the
// host an output that is a plain file of one link (or does not exist yet) is written as a
// fresh file beside it by the rule of platform/host/fresh_file.h, which the editor's save
// follows too; close_output renames it onto the output's name, or copies it into the old
// output where the rename cannot keep what the old one had. A device, a FIFO, a file of
// several hard links, a file open in the process already (/dev/stdout), a folder that
// refuses the fresh file and an owner or group the fresh file cannot take get the output in
// place, as on DOS: created or emptied and written. A symbolic link is followed where the
// system lets the user follow it: the file it names is the output, and the link stays.
// NO_FILE when the output cannot be written (a folder, a file the user may not write, a
// refused link). Write with write_bytes. The host reserves a fresh file's space ahead of the
// writes where the file system keeps such reservations (not tmpfs); a refusal changes
// nothing but that.
int open_output(const char* name);
// Ends the output that open_output opened for `name`. With `complete` true it gives back
// what was reserved past the output's end, closes the file and puts it in place; false when
// that failed. Without, or after such a failure, the
// incomplete output is removed (a fresh file; in place by the rule of remove_file), so
// that no truncated copy looks like a result; the old output then stays as it was where it
// was not written in place.
bool close_output(int file, const char* name, bool complete);

// Keeps an interrupted run from leaving an output that looks complete. From guard_output
// until end_output_guard, once open_output has opened `name`, a signal on the host that
// ends a process by default (the list of platform/host/ending_signals.h with the real-time
// signals) removes the incomplete output as close_output would and then ends the process as
// the signal would have, and a fault removes a fresh output before it ends the process; a signal that was ignored, or that
// the process handles itself, stays so. A reader of the output that goes away, or a file
// size limit reached, makes the write fail instead of ending the process. On DOS both do
// nothing.
void guard_output(const char* name);
void end_output_guard();

}  // namespace platform

#pragma once
// Replacing a file whole. The new text goes to a fresh file beside the old one and takes
// the old one's place only once every byte and the close have succeeded, so a failed save
// (a full disk) leaves the old file as it was. One save is in progress at a time.
//
// Where the new file cannot be made beside the old one (a folder the user cannot write in),
// or where a rename would split the file's hard links, the old file itself is written. The
// host first makes room in it for the whole new text, so that a full disk fails the save
// before the old text is touched; it then writes from the start and cuts the file to the
// new length; DOS first asks the drive whether it has room for the new text. A file the
// user may not write is refused either way.
#include <cstdint>

namespace platform {

enum SaveEnd : int16_t {
  SAVE_FAILED,
  SAVE_PLACED,
  // The file under the name changed while the text was written (another program saved
  // it): the save gave way, the other program's file stays.
  SAVE_FILE_CHANGED,
};

// Opens the file the text of `name` is to be written to; `size` is the count of bytes the
// caller will write. NO_FILE (platform/files.h) when the file may not be written, cannot
// be created, or has no room for the text. Write with write_bytes, from the start.
int begin_save(const char* name, uint32_t size);
// Ends the save begun by begin_save. With `written` true, closes the file and puts it in
// place. With `written` false (a write failed), gives up: the file is closed and a fresh
// file removed, the old file stays. Either way nothing stays open.
SaveEnd end_save(int file, bool written);
// After a begin_save that gave NO_FILE: true when it gave way because the file under the
// name changed just before the first write into it (another program saved it), as
// end_save's SAVE_FILE_CHANGED after a fresh file.
bool save_gave_way();

// True when a file of this name can be created where none exists now; leaves nothing on
// disk. An existing file is never touched (it is not a file that can be created).
bool can_create_new_file(const char* name);

}  // namespace platform

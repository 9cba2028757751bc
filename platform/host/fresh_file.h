#pragma once
// Replacing a file by a fresh one made beside it: the one rule for the editor's save
// (safe_save.cpp) and the batch output (output_file.cpp), over the system calls of
// save_system.h. The fresh file is made exclusively under a name no one can guess, readable
// by its owner only while it is written; it gets the old file's owner and group when made,
// and its mode and extended attributes (ACLs among them) just before the rename, so that
// the rename changes nothing but the content. The content goes into the old file itself
// instead where a rename would change more: a device or a pipe, a file of several links, a
// folder that refuses the fresh file, an attribute the fresh file cannot be given, a rename
// refused on permission or because the name is a mount point or on another file system.
#include <climits>
#include <cstdint>

#include "platform/files.h"
#include "platform/safe_save.h"
#include "save_system.h"

namespace platform::fresh_file {

// What the two programs do differently.
struct Policy {
  bool sync;               // to disk before it takes the name: a saved text is kept whole
  bool check_stamp;        // gives way when another program saves the file meanwhile
  bool keep_damaged_copy;  // a copy into place that fails half way keeps the fresh file
  bool owner_at_once;      // an owner or group the fresh file cannot take: in place at once
  void (*copy_begun)();    // told before a copy into place writes its first byte, or null
};

enum Way {
  REFUSED,   // nothing may be written: a folder, a file the user may not write, a refused link
  IN_PLACE,  // the file under the name takes the content itself
  FRESH,     // a fresh file is made beside it
};

// One replacement, from the choice of the way to its end. Names in fixed buffers, empty
// when unused: the batch program stays free of the C++ run-time, whose loading would cost
// every small run more than its work.
struct Placement {
  Way way;
  bool replaces;  // an old file has the name
  save_system::Status old_file;
  FileStamp stamp;         // the file under the name as the replacement began
  char target[PATH_MAX];   // the file that ends up holding the content
  char fresh[PATH_MAX];    // the fresh file, while it has a name
  bool owner_given;        // the fresh file has the old one's owner and group
  bool damaged;            // a copy into place failed half way: the old file is cut
  char kept[PATH_MAX];     // the fresh file kept after that, where the policy keeps it
};

// Chooses the way for `name`, links followed as the system lets the user follow them, and
// takes the stamp where the policy checks it. IN_PLACE leaves `target` as the name to open
// (the given one for a link to nowhere).
Way choose(const char* name, Placement& placement, const Policy& policy);
// The fresh file beside `target`, named `prefix` + a random tag + `suffix` in its folder,
// for reading and writing. NO_FILE with the reason on failure; NOT_PERMITTED also where
// the policy wants the old owner at once and the fresh file cannot take it.
int create(Placement& placement, const Policy& policy, const char* prefix, const char* suffix,
           save_system::Failure& failure);
// A fresh file beside `target` for reading and writing, under a random name, owner-only:
// its name in `fresh` (PATH_MAX bytes). Used by create, and by whoever needs nothing but
// that. A name too long for the tag is refused as a folder that refuses the fresh file.
int create_beside(const char* target, const char* prefix, const char* suffix, char* fresh,
                  save_system::Failure& failure);
// The system clears the set-id bits of a file that a user other than root writes: after a
// write into the old file they are given back, as far as the user may.
void give_mode_back(const Placement& placement, int file);
// True while the file under the target is still the one the replacement began with: the
// last look before the first byte goes into it, where the policy gives way to others.
bool still_unchanged(const Placement& placement, const Policy& policy);
// Puts the fresh file `file` in place with `complete` true, closing it: the rename, or the
// copy into the old file. Its name is removed unless it took the target's or is kept.
SaveEnd place(Placement& placement, const Policy& policy, int file, bool complete);

}  // namespace platform::fresh_file

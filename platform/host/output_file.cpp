// A batch run's output and its result file (platform/files.h), placed by the rule of
// fresh_file.h over the calls of save_system.h, so that they run over an in-memory file
// system in tests as the editor's save does.
#include "ending_signals.h"
#include "fresh_file.h"
#include "platform/files.h"
#include "save_system.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

namespace sys = save_system;

// A batch output is not synced (the run can be made again), nobody else's save is waited
// for, a copy into place that fails half way leaves nothing that looks like a result, and an
// owner or group that the fresh file cannot take sends the output in place at once, before
// any of it is written twice.
const fresh_file::Policy BATCH_OUTPUT = {false, false, false, true, nullptr};

// The start of the fresh file's name: hidden and marked as the target's, "." + its name
// (64 bytes at most) + ".", then a tag.
struct Prefix {
  char text[80];
};
Prefix fresh_prefix(const char* target) {
  const char* slash = std::strrchr(target, '/');
  Prefix prefix;
  std::snprintf(prefix.text, sizeof prefix.text, ".%.64s.", slash == nullptr ? target : slash + 1);
  return prefix;
}

// The one output of the run.
struct Output {
  bool fresh = false;  // written as a fresh file, placed by close_output
  fresh_file::Placement placement;
};
Output output;

}  // namespace

bool replace_file(const char* name, const uint8_t* data, uint32_t size) {
  fail_writes_instead_of_ending();
  // An interruption waits until the file is in place or given up, so that no fresh file
  // is left behind.
  sys::hold_interruptions();
  char fresh[PATH_MAX];
  sys::Failure failure = sys::FAILED;
  int file = fresh_file::create_beside(name, fresh_prefix(name).text, "", fresh, failure);
  bool placed = false;
  if (file != NO_FILE) {
    bool written = write_bytes(file, data, size);
    bool given = sys::give_mode(file, sys::new_file_mode());
    // The rename replaces whatever the name held, a link included, and never follows it.
    placed = close_file(file) && written && given && sys::rename_over(fresh, name, failure);
    if (!placed) sys::remove_name(fresh);
  }
  // A removal needs no free inode and no space: the old content goes where the new could
  // not come. A folder or a device under the name is left alone.
  if (!placed && sys::is_file_or_link(name)) sys::remove_name(name);
  sys::release_interruptions();
  return placed;
}

int open_output(const char* name) {
  output = Output{};
  sys::hold_interruptions();
  fresh_file::Way way = fresh_file::choose(name, output.placement, BATCH_OUTPUT);
  sys::Failure failure = sys::NOT_PERMITTED;
  if (way == fresh_file::FRESH) {
    int file = fresh_file::create(output.placement, BATCH_OUTPUT, fresh_prefix(output.placement.target).text, "",
                                  failure);
    if (file != NO_FILE) {
      output.fresh = true;
      sys::reserve_ahead_of_writes(file);
      sys::arm_output_guard(name, output.placement.fresh, file, true);
      sys::release_interruptions();
      return file;
    }
  }
  sys::release_interruptions();
  // A refused link or file, or no free inode, a full disk, a quota: the old output must
  // not be cut off either.
  if (way == fresh_file::REFUSED || failure != sys::NOT_PERMITTED) return NO_FILE;
  // Not held back here: opening a FIFO waits for its reader, and a Ctrl+C must end that.
  int file = open_for_writing(name);
  if (file != NO_FILE) sys::arm_output_guard(name, name, file, false);
  return file;
}

bool close_output(int file, const char* name, bool complete) {
  sys::hold_interruptions();
  bool placed;
  if (output.fresh) {
    sys::give_back_reservation(file);
    placed = fresh_file::place(output.placement, BATCH_OUTPUT, file, complete) == SAVE_PLACED;
    // A copy into place cut off half way: no truncated copy may look like a result.
    if (output.placement.damaged) remove_file(output.placement.target);
  } else {
    placed = close_file(file) && complete;
    if (!placed) remove_file(name);
  }
  // Whole and in place, or gone: an interruption from now on has nothing to remove.
  sys::disarm_output_guard();
  output = Output{};
  sys::release_interruptions();
  return placed;
}

}  // namespace platform

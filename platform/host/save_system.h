#pragma once
// The system calls that replacing a file needs beyond platform/files.h, kept thin so that the
// rules of the replacement (platform/host/safe_save.cpp) can run over an in-memory file system
// in tests, with faults put in on purpose.
#include <climits>
#include <cstdint>

namespace platform::save_system {

struct Status {
  bool regular;
  bool directory;
  uint32_t links;
  uint32_t owner, group, mode;  // mode: the permission bits, set-id and sticky included
  uint64_t size;
};

// Why a call was refused: only a refusal on permission, or a rename that cannot reach the
// name (a mount point, another file system), lets the replacement go another way.
enum Failure { FAILED, NOT_PERMITTED, NAME_TAKEN, ELSEWHERE };

// What a write through a name reaches.
enum Resolution {
  RESOLVED,       // `target` names the file itself, its links followed
  LEADS_NOWHERE,  // a link to no file: a write through it creates one
  LINK_REFUSED,   // a link that the system would not let the user's own opening follow
};
// The name that a write through `name` reaches: a symbolic link is followed so that its
// target is replaced and the link stays, but only where the system lets the user follow it
// (a link planted in a shared sticky folder by another user is not, while the system's
// rule for such links is on). A device or a pipe keeps the name it was given. `target` holds
// PATH_MAX bytes; a longer name is refused as no file could have it.
Resolution resolve_name(const char* name, char* target);
// False when nothing has the name; links are followed.
bool status_of(const char* name, Status& status);
bool status_of_file(int file, Status& status);
// Write permission as the save's user has it (the effective ids).
bool may_write(const char* name);
// A new file, for reading and writing, made only where none has the name, readable and
// writable by its owner only. NO_FILE and the reason on failure.
int create_exclusive(const char* name, Failure& failure);
// The mode an ordinary new file gets: 0666 less the umask.
uint32_t new_file_mode();
// True when the file is open in this process already, as a descriptor it was started with
// (which /dev/stdout and /dev/fd/N name): a rename would cut that descriptor off from it.
bool open_in_this_process(const char* name);
// True for a plain file or a symbolic link under the name itself (not followed).
bool is_file_or_link(const char* name);
// A file opened for writing over it from the start, its content kept until written over;
// created (mode 0666 less the umask) only with `create`. Never waits: a pipe that no one
// reads gives NO_FILE, as anything else that would block the opening does.
int open_in_place(const char* name, bool create);
// Makes the file hold room for `size` bytes without changing its content or length, so that
// writing that many bytes from the start cannot meet a full disk; false when there is no
// room, the file as it was. True at once for anything but a regular file.
bool make_room(int file, uint64_t size);
// Cuts a regular file to `size` bytes; true at once for anything else.
bool cut_to(int file, uint64_t size);
// A second handle of an open file, for reading it back after the first is closed.
int duplicate(int file);
int32_t read_at(int file, uint64_t offset, uint8_t* buffer, uint32_t size);
bool sync_file(int file);
bool give_owner(int file, uint32_t owner, uint32_t group);
bool give_mode(int file, uint32_t mode);
// Makes the extended attributes of `file` exactly those of `from` (ACLs are among them):
// missing ones added, extra ones (a folder's default ACL) removed.
bool copy_extended_attributes(const char* from, int file);
// Moves `from` over `to`; true, or false with the reason.
bool rename_over(const char* from, const char* to, Failure& failure);
bool remove_name(const char* name);

// ---- A batch run's output (platform/files.h): its reservations and its guard ----

// The fresh output's space reserved ahead of its writes from here on (write_bytes does it),
// and what is reserved past its end given back before it is placed.
void reserve_ahead_of_writes(int file);
void give_back_reservation(int file);
// Interruptions held back while files are made, placed or removed, so that the guard never
// meets a file it does not know of yet; one hold at a time.
void hold_interruptions();
void release_interruptions();
// The file opened as the output `name`: `written` itself (in place) or a fresh file beside
// it, which an interruption or a fault removes. Disarmed once the output is placed or gone.
void arm_output_guard(const char* name, const char* written, int file, bool fresh);
void disarm_output_guard();

}  // namespace platform::save_system

#pragma once
// The system calls that replacing a file needs beyond platform/files.h, kept thin so that the
// rules of the replacement (platform/host/safe_save.cpp) can run over an in-memory file system
// in tests, with faults put in on purpose.
#include <cstdint>
#include <string>

namespace platform::save_system {

struct Status {
  bool regular;
  bool directory;
  uint32_t links;
  uint32_t owner, group, mode;  // mode: the permission bits, set-id and sticky included
};

// Why a call was refused: only a refusal on permission lets the save go another way.
enum Failure { FAILED, NOT_PERMITTED, NAME_TAKEN };

// The name that a write through `name` reaches: a symbolic link is followed so that its
// target is replaced and the link stays. False for a link that leads nowhere.
bool resolve_name(const char* name, std::string& target);
// False when nothing has the name; links are followed.
bool status_of(const char* name, Status& status);
bool status_of_file(int file, Status& status);
// Write permission as the save's user has it (the effective ids).
bool may_write(const char* name);
// A new file, for reading and writing, made only where none has the name; mode 0666 less
// the umask. NO_FILE and the reason on failure.
int create_exclusive(const char* name, Failure& failure);
// A file opened for writing over it from the start, its content kept until written over;
// created (mode 0666 less the umask) only with `create`. Never waits: a pipe that no one
// reads gives NO_FILE, as anything else that would block the opening does.
int open_in_place(const char* name, bool create);
// Makes the file hold room for `size` bytes without changing its content or length, so that
// writing that many bytes from the start cannot meet a full disk; false when there is no
// room, the file as it was. True at once for anything but a regular file.
bool make_room(int file, uint32_t size);
// Cuts a regular file to `size` bytes; true at once for anything else.
bool cut_to(int file, uint32_t size);
// A second handle of an open file, for reading it back after the first is closed.
int duplicate(int file);
int32_t read_at(int file, uint32_t offset, uint8_t* buffer, uint32_t size);
bool sync_file(int file);
bool give_owner(int file, uint32_t owner, uint32_t group);
bool give_mode(int file, uint32_t mode);
// Makes the extended attributes of `file` exactly those of `from` (ACLs are among them):
// missing ones added, extra ones (a folder's default ACL) removed.
bool copy_extended_attributes(const char* from, int file);
// Moves `from` over `to`; true, or false with the reason.
bool rename_over(const char* from, const char* to, Failure& failure);
bool remove_name(const char* name);

}  // namespace platform::save_system

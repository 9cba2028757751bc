#pragma once
// An in-memory file system behind platform/files.h and the system calls of the safe save and
// the batch output (platform/host/save_system.h), with faults put in on purpose: the load and the save meet
// a failing disk the same way every time, and without root. Names are plain keys: no
// folders, no links but the hard links that share() makes.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace memory_files {

// A refusal of one kind of call.
// REFUSED_ELSEWHERE: a rename onto a mount point or across file systems.
enum Refusal { ACCEPTED, REFUSED_PERMISSION, REFUSED_OTHER, REFUSED_ELSEWHERE };

struct Faults {
  int64_t read_error_at = -1;  // a read that would reach this byte offset fails
  int64_t no_space_at = -1;    // no file grows past this many bytes; the write fails there
  int64_t write_error_at = -1;  // a write that would reach this byte offset fails there (an I/O error)
  bool sync_fails = false;
  bool close_fails = false;    // a close of a file written to fails (the data did not go)
  Refusal rename = ACCEPTED;
  Refusal create_new = ACCEPTED;  // REFUSED_OTHER: as no space, no free inode
  bool attributes_refused = false;
  int failing_saves = 0;          // the next so many closes of written files fail
  std::function<void()> on_sync;   // runs at each sync: another program at work meanwhile
  std::function<void()> on_open_in_place;  // runs as a file is opened to be written in place
  std::function<void()> on_write;  // runs before each write: a signal that comes then
};

struct File {
  std::string bytes;
  uint32_t owner = USER, group = USER, mode = 0644;
  std::map<std::string, std::string> attributes;
  uint32_t version = 1;  // the modification time: any write moves it on
  uint32_t node = 0;
  static constexpr uint32_t USER = 1000;
};

// Empty: no files, no faults, user 1000 (0 for root, who may give files away and whose
// writes keep the set-id bits; anyone else's clear them).
void reset(uint32_t user = File::USER);
Faults& faults();
void put(const std::string& name, const std::string& bytes, uint32_t mode = 0644);
File& file(const std::string& name);  // must exist
bool exists(const std::string& name);
void share(const std::string& name, const std::string& second_name);  // a hard link
void remove(const std::string& name);
std::vector<std::string> names();
int open_count();  // files left open

}  // namespace memory_files

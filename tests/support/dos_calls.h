#pragma once
// A fake of the DOS call layer (dos::dos_call, platform/dos/interrupt.h) for the DOS build's
// file layer, safe save and the editor's loader compiled on the host: one drive in memory
// with DOS's answers and faults put in on purpose (a full disk, a full root folder, refused
// renames, failing reads and seeks). Names are plain keys in one folder, as the programs
// spell them; a drive letter in front ("D:\\IN.TXT") names the same folder, as a second
// mount of it would. Clusters are 512 bytes.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dos_calls {

constexpr uint32_t CLUSTER_SIZE = 512;

struct Faults {
  int64_t read_error_at = -1;     // a read that would reach this byte offset fails
  bool root_folder_full = false;  // no new name can be made...
  uint16_t root_folder_full_error = 5;  // ...with this error (DOS: access denied; DOSBox: 2)
  int renames_refused_from = -1;  // renames from this one on (0 the first) fail...
  int renames_refused = 1000;     // ...this many of them
  bool seeks_fail = false;
  // The drive letters that are a SUBST of C:\, which function 60h sees through; any other
  // letter is a drive of its own to DOS, though it reaches the same folder.
  const char* substituted_drives = "";
};

struct File {
  std::string bytes;
  uint16_t attributes = 0x20;  // archive
  uint32_t version = 1;        // the date and time: any write moves it on
  // Opening it for writing is refused though its read-only attribute is not set, as a
  // network share or an emulator's host file may refuse it.
  bool refuses_writes = false;
  bool device = false;  // a character device (NUL, CON): function 4400h sets bit 7
};

// An empty drive of `clusters` clusters, no faults.
void reset(uint32_t clusters = 4096);
Faults& faults();
void put(const std::string& name, const std::string& bytes, uint16_t attributes = 0x20);
void put_device(const std::string& name);
void put_folder(const std::string& name);
File& file(const std::string& name);  // must exist
bool exists(const std::string& name);
std::vector<std::string> names();
int open_count();       // files left open
uint64_t bytes_read();  // by every read so far

}  // namespace dos_calls

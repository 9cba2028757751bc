#pragma once
// What the DOS file layer (files.cpp) shares with the file stamps and the safe save: the
// attributes of a name (int 21h function 4300h), the one way they ask whether something
// has a name; the seek of an open file; whether a handle is a device; and the fresh files
// made beside a name, which take that name only once they are complete.
#include <cstdint>

#include "interrupt.h"

namespace platform {

constexpr uint16_t ATTRIBUTE_READ_ONLY = 0x01;
constexpr uint16_t ATTRIBUTE_DIRECTORY = 0x10;

// Function `function` (AX) of int 21h on `name` (in DX), the other registers 0 (CX: a new
// file's attributes), and on an open file (in BX); the registers DOS gives back in `r`,
// true when it reports success. Most calls take nothing else, and one copy of the
// register block's setting up is shorter than one in every caller.
bool name_call(Registers& r, uint16_t function, const char* name);
bool handle_call(Registers& r, uint16_t function, int file);
// Function `function`, which opens or creates `name`: the handle DOS gives, or NO_FILE.
int open_call(uint16_t function, const char* name);

// The attributes; NO_ATTRIBUTES when nothing has the name (or its path or drive does not
// exist).
constexpr int32_t NO_ATTRIBUTES = -1;
inline int32_t attributes_of(const char* name) {
  Registers r;
  return name_call(r, 0x4300, name) ? r.cx : NO_ATTRIBUTES;
}

constexpr uint16_t SEEK_FROM_START = 0x4200;
constexpr uint16_t SEEK_FROM_END = 0x4202;
// Moves the file's position to 0 bytes from its start or its end (function 42h) and gives
// the new position; false when DOS refuses.
bool seek_file(int file, uint16_t from, uint32_t& position);

// Whether the open handle is a character device (NUL, CON, PRN, AUX, COMn, LPTn), which
// function 4400h reports in bit 7; reading NUL in some DOS emulators never ends.
bool is_device(int file);

// Room for a full path, as function 60h writes one.
constexpr int NAME_SIZE = 128;
constexpr uint16_t FILE_EXISTS = 80;

// `target` = the folder part of `name` (drive and path) followed by `base`, with `digit`
// put in place of its '#'. False when the result would not fit NAME_SIZE.
bool name_beside(const char* name, const char* base, char digit, char* target);
// Creates a file only where none exists (function 5Bh); NO_FILE and DOS's error code
// otherwise.
int create_new(const char* name, uint16_t& error);
// Creates the first free one of `base` with '#' = 0 ... 9 beside `name` into `fresh`;
// NO_FILE and the last error when none could be made.
int create_beside(const char* name, const char* base, char* fresh, uint16_t& error);
// Function 56h; DOS renames only onto a name that nothing has.
bool rename_file(const char* from, const char* to);

}  // namespace platform

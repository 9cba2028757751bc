// KEYFEED.EXE: a resident key feeder for running interactive DOS programs with no keyboard.
// It hooks int 16h, answers the key functions 00h, 01h, 10h and 11h from a script, and on a
// marker writes the text screen to a numbered file, so a test can drive a program in DOSBox
// with no window and read back exact screen cells.
//
//   KEYFEED script [prefix]     serve the script's keys
//   KEYFEED /P [prefix]         pass every key through to the BIOS (a real or typed-in
//                               keyboard) and dump the screen before each key is taken
//
// The script is text; tokens are separated by blanks, tabs or line ends:
//   hhhh      one key as 4 hex digits: the scan code high, the character low (1C0D Enter,
//             4800 Up, 1E61 a); served once, in order, to 00h/10h (taken) and 01h/11h (seen)
//   DUMP      write a dump when the program next asks for a key (01h, 00h, 10h or 11h): the
//             screen as it stands after the program handled every key before the marker
//   ; ...     a comment to the end of the line
//
// A dump is the file <prefix>NNN.DMP (prefix default SCR, NNN from 000 up, so the prefix
// may have at most 5 characters of file name, and may hold a path): 4004 bytes, the 4000
// bytes of page 0 of the text screen (B800:0000, or B000:0000 in the monochrome mode 7;
// character then attribute per cell), then the cursor of page 0 as BIOS 10h/03h gives it: column, row, start line, end line.
// In /P mode the first key function call writes dump 000 (the program is waiting), and each
// later taken key writes the next dump before the BIOS is asked for it.
//
// When the script has run out, a program that takes a key (00h/10h) or keeps asking whether
// one waits (01h/11h, 20000 times) is ended with exit status 254, so a test never hangs.
// Each run stays resident (about 19 KiB); a later KEYFEED hooks in front of it, so a batch
// file can load one per program it drives.
#include <cstdint>

#include "common/text.h"
#include "platform/pc.h"
#include "interrupt.h"
#include "platform/console_out.h"
#include "platform/files.h"
#include "platform/program.h"

extern "C" {
// The handler's entry; its frame code is below. The C++ part answers one request.
void feeder_entry();
uint32_t feeder_serve(uint32_t ax);
// Set by the linker: the end of our data, the last byte that must stay resident.
extern char __bss_end[];
// The previous handler as offset and segment, and the interrupted program's stack.
uint16_t feeder_old_vector[2];
uint16_t feeder_saved_ss;
uint32_t feeder_saved_esp;
uint8_t feeder_stack[2048];
}

// The handler frame. Functions other than ours go straight to the previous handler. Ours
// run on our own stack with DS = ES = SS = our segment, as the C++ code expects; the answer
// comes back in EAX: AX to return, bit 16 = set the zero flag, bit 17 = pass the call on
// to the previous handler as it came.
asm(".text\n"
    ".globl feeder_entry\n"
    "feeder_entry:\n"
    "  cmpb $0x00, %ah\n  je 1f\n"
    "  cmpb $0x01, %ah\n  je 1f\n"
    "  cmpb $0x10, %ah\n  je 1f\n"
    "  cmpb $0x11, %ah\n  je 1f\n"
    "  ljmpw *%cs:feeder_old_vector\n"
    "1:\n"
    "  pushw %ds\n  pushw %es\n  pushw %fs\n  pushw %gs\n"
    "  pushal\n"
    "  movw %ss, %cs:feeder_saved_ss\n"
    "  movl %esp, %cs:feeder_saved_esp\n"
    "  movw %cs, %bx\n"
    "  movw %bx, %ds\n  movw %bx, %es\n"
    "  cli\n  movw %bx, %ss\n  movl $feeder_stack+2048, %esp\n  sti\n"
    "  cld\n"
    "  movzwl %ax, %eax\n"
    "  pushl %eax\n"
    "  calll feeder_serve\n"
    "  cli\n"
    "  movw %cs:feeder_saved_ss, %ss\n"
    "  movl %cs:feeder_saved_esp, %esp\n"
    "  sti\n"
    "  movw %sp, %bp\n"
    "  testl $0x20000, %eax\n"
    "  jnz 3f\n"
    "  movw %ax, 28(%bp)\n"           // the saved AX of pushal
    "  andw $0xFFBF, 44(%bp)\n"       // the interrupted FLAGS: clear ZF...
    "  testl $0x10000, %eax\n"
    "  jz 2f\n"
    "  orw $0x0040, 44(%bp)\n"        // ...or set it
    "2:\n"
    "  popal\n"
    "  popw %gs\n  popw %fs\n  popw %es\n  popw %ds\n"
    "  iretw\n"
    "3:\n"
    "  popal\n"
    "  popw %gs\n  popw %fs\n  popw %es\n  popw %ds\n"
    "  ljmpw *%cs:feeder_old_vector\n");

namespace {

constexpr uint32_t ZERO_FLAG = 0x10000;
constexpr uint32_t PASS_ON = 0x20000;
constexpr int MAX_ENTRIES = 4096;
constexpr uint16_t DUMP_MARK = 0xFFFF;  // in `entries`: a dump, not a key
constexpr int EMPTY_POLL_LIMIT = 20000;
constexpr uint8_t OUT_OF_KEYS_STATUS = 254;
constexpr int PREFIX_SIZE = 64;
constexpr uint16_t SCREEN_BYTES = 4000;

struct Feeder {
  bool pass_through;
  int count;         // entries in the script
  int next;          // the next entry to serve
  bool dump_due;     // a DUMP marker was reached: dump at the next request
  int dumps;         // dumps written so far
  int32_t empty_polls;
  char prefix[PREFIX_SIZE];
};

Feeder feeder;
uint16_t entries[MAX_ENTRIES];
uint8_t dump[SCREEN_BYTES + 4];
char dump_name[PREFIX_SIZE + 8];

// A word anywhere in memory: the platform's video-memory access reaches any segment.
uint16_t far_word(uint16_t segment, uint16_t offset) { return platform::video_read(segment, offset); }

// The segment of page 0 in the video mode the BIOS reports (10h/0Fh).
uint16_t screen_segment() {
  platform::Registers r{};
  r.ax = 0x0F00;
  dos::interrupt_call<platform::VIDEO_BIOS>(r);
  return (r.ax & 0xFF) == 7 ? 0xB000 : 0xB800;
}

void write_dump() {
  const uint16_t segment = screen_segment();
  for (uint16_t offset = 0; offset < SCREEN_BYTES; offset += 2) {
    uint16_t cell = far_word(segment, offset);
    dump[offset] = static_cast<uint8_t>(cell & 0xFF);
    dump[offset + 1] = static_cast<uint8_t>(cell >> 8);
  }
  platform::Registers r{};
  r.ax = 0x0300;  // the cursor of page 0
  dos::interrupt_call<platform::VIDEO_BIOS>(r);
  dump[SCREEN_BYTES] = static_cast<uint8_t>(r.dx & 0xFF);
  dump[SCREEN_BYTES + 1] = static_cast<uint8_t>(r.dx >> 8);
  dump[SCREEN_BYTES + 2] = static_cast<uint8_t>(r.cx >> 8);
  dump[SCREEN_BYTES + 3] = static_cast<uint8_t>(r.cx & 0xFF);

  size_t length = text_copy(dump_name, feeder.prefix, PREFIX_SIZE);
  int number = feeder.dumps++;
  dump_name[length++] = static_cast<char>('0' + number / 100 % 10);
  dump_name[length++] = static_cast<char>('0' + number / 10 % 10);
  dump_name[length++] = static_cast<char>('0' + number % 10);
  text_copy(dump_name + length, ".DMP", 5);
  int file = platform::open_for_writing(dump_name);
  if (file == platform::NO_FILE) return;
  platform::write_bytes(file, dump, sizeof dump);
  platform::close_file(file);
}

[[noreturn]] void end_program() {
  platform::Registers r{};
  r.ax = 0x4C00 | OUT_OF_KEYS_STATUS;
  dos::dos_call(r);
  for (;;) {
  }
}

// Steps over the markers before the next key, noting a dump.
void skip_markers() {
  while (feeder.next < feeder.count && entries[feeder.next] == DUMP_MARK) {
    feeder.dump_due = true;
    feeder.next++;
  }
}

uint32_t serve_pass_through(uint8_t function) {
  bool takes = function == 0x00 || function == 0x10;
  if (feeder.dumps == 0 || takes) write_dump();
  return PASS_ON;
}

}  // namespace

extern "C" uint32_t feeder_serve(uint32_t ax) {
  uint8_t function = static_cast<uint8_t>(ax >> 8);
  if (feeder.pass_through) return serve_pass_through(function);
  skip_markers();
  if (feeder.dump_due) {
    feeder.dump_due = false;
    write_dump();
  }
  bool takes = function == 0x00 || function == 0x10;
  if (feeder.next >= feeder.count) {
    if (takes || ++feeder.empty_polls >= EMPTY_POLL_LIMIT) end_program();
    return ZERO_FLAG;
  }
  uint16_t key = entries[feeder.next];
  if (takes) feeder.next++;
  return key;
}

namespace {

// ---- The transient part: read the script, hook int 16h, stay resident ----

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One token of the script; false (with a message) when it is neither a key nor a marker.
bool add_token(const char* token) {
  if (feeder.count == MAX_ENTRIES) {
    platform::write_console("KEYFEED: too many keys in the script\n");
    return false;
  }
  if (text_equal(token, "DUMP") || text_equal(token, "dump")) {
    entries[feeder.count++] = DUMP_MARK;
    return true;
  }
  uint16_t word = 0;
  int digits = 0;
  for (; token[digits] != 0; digits++) {
    int value = hex_digit(token[digits]);
    if (value < 0 || digits == 4) digits = 5;
    if (digits == 5) break;
    word = static_cast<uint16_t>(word << 4 | value);
  }
  if (digits != 4 || word == DUMP_MARK) {
    platform::write_console("KEYFEED: not a key: ");
    platform::write_console(token);
    platform::write_console("\n");
    return false;
  }
  entries[feeder.count++] = word;
  return true;
}

bool read_script(const char* name) {
  int file = platform::open_for_reading(name);
  if (file == platform::NO_FILE) {
    platform::write_console("KEYFEED: cannot read the script\n");
    return false;
  }
  uint8_t block[512];
  char token[16];
  int length = 0;
  bool comment = false, ok = true;
  for (;;) {
    int32_t count = platform::read_bytes(file, block, sizeof block);
    if (count < 0) ok = false;
    // A final pass with a blank ends the last token.
    if (count <= 0) {
      count = 1;
      block[0] = '\n';
      file = -file - 2;  // remember the end without a second flag
    }
    for (int32_t i = 0; i < count && ok; i++) {
      char c = static_cast<char>(block[i]);
      if (c == '\n') comment = false;
      bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 26;
      if (comment) continue;
      if (c == ';') comment = true;
      if (blank || c == ';') {
        token[length] = 0;
        if (length > 0) ok = add_token(token);
        length = 0;
      } else if (length < static_cast<int>(sizeof token) - 1) {
        token[length++] = c;
      }
    }
    if (file < 0 || !ok) break;
  }
  platform::close_file(file < 0 ? -file - 2 : file);
  return ok;
}

void hook_keyboard() {
  // The vector table is at 0000:0000; 16h * 4 = 58h.
  feeder_old_vector[0] = far_word(0, 0x58);
  feeder_old_vector[1] = far_word(0, 0x5A);
  platform::Registers r{};
  r.ax = 0x2516;  // set vector 16h to DS:DX
  r.dx = dos::offset_of(reinterpret_cast<const void*>(&feeder_entry));
  dos::dos_call(r);
}

[[noreturn]] void stay_resident() {
  platform::Registers r{};
  r.ax = 0x3100;  // keep the PSP and everything up to the end of our data
  r.dx = static_cast<uint16_t>((reinterpret_cast<uintptr_t>(__bss_end) + 15) / 16);
  dos::dos_call(r);
  for (;;) {
  }
}

}  // namespace

int program_main(int word_count, char** words) {
  if (word_count < 2 || word_count > 3) {
    platform::write_console("usage: KEYFEED script [prefix]  or  KEYFEED /P [prefix]\n");
    return 1;
  }
  text_copy(feeder.prefix, word_count == 3 ? words[2] : "SCR", PREFIX_SIZE);
  feeder.pass_through = text_equal(words[1], "/P") || text_equal(words[1], "/p");
  if (!feeder.pass_through && !read_script(words[1])) return 1;
  hook_keyboard();
  stay_resident();
}

// Start-up of every DOS program of ours. The image is linked at 100h and its header makes
// CS and SS the segment of the PSP, so code, data, stack and PSP share one 64 KiB segment
// (the tiny model) and a pointer is an offset in it. The code g++ makes for -m16 uses
// 32-bit registers and addressing, so the high half of ESP must be zero.
#include "command_tail.h"
#include "far_memory.h"
#include "interrupt.h"
#include "platform/program.h"

asm(".section .text.start,\"ax\",@progbits\n"
    ".globl _start\n"
    "_start:\n"
    "  movw %cs, %ax\n"
    "  movw %ax, %ds\n"
    "  movw %ax, %es\n"
    "  cli\n"
    "  movw %ax, %ss\n"
    "  movl $__stack_top, %esp\n"
    "  sti\n"
    "  cld\n"
    "  movl $__bss_start, %edi\n"
    "  movl $__bss_end, %ecx\n"
    "  subl %edi, %ecx\n"
    "  xorl %eax, %eax\n"
    "  rep stosb\n"
    "  call dos_start\n"
    "  hlt\n"
    ".previous\n");

namespace {

// Where DOS leaves the command tail (length byte, then the text) and the environment's
// segment in the PSP, which sits at offset 0 of our segment.
constexpr uint16_t PSP_ENVIRONMENT = 0x2C;
constexpr uint16_t PSP_TAIL_LENGTH = 0x80;
constexpr uint16_t PSP_TAIL_TEXT = 0x81;
constexpr int TAIL_SIZE = 128;
constexpr int NAME_SIZE = 80;

char tail_copy[TAIL_SIZE + 1];
char program_name[NAME_SIZE];
char* words[dos::MAX_TAIL_WORDS + 2];

uint8_t psp_byte(uint16_t offset) {
  // The PSP is at offset 0 of our own segment; the volatile read keeps g++ from treating
  // the low address as a null pointer.
  return *reinterpret_cast<volatile uint8_t*>(static_cast<uintptr_t>(offset));
}

// The program's own path, which DOS 3 and later put after the environment's last variable
// (two NULs, then a word count, then the path). Empty when it cannot be found. The
// environment is read a word at a time: two NULs are a zero word, and a byte is the low
// half of the word there (no offset read comes near the segment's end).
void find_program_name() {
  uint16_t environment = static_cast<uint16_t>(psp_byte(PSP_ENVIRONMENT) |
                                               (psp_byte(PSP_ENVIRONMENT + 1) << 8));
  if (environment == 0) return;
  uint16_t at = 0;
  while (at < 0x8000 && dos::far_read_word(environment, at) != 0) at++;
  if (at >= 0x8000) return;
  at += 4;  // the two NULs and the count word
  for (int i = 0; i < NAME_SIZE - 1; i++) {
    char byte = static_cast<char>(dos::far_read_word(environment, static_cast<uint16_t>(at + i)) & 0xFF);
    if (byte == 0) break;
    program_name[i] = byte;
  }
}

[[noreturn]] void end_program(int status) {
  // In the BSS, which the start-up cleared: no code to clear it here.
  static platform::Registers r;
  r.ax = static_cast<uint16_t>(0x4C00 | (status & 0xFF));
  dos::dos_call(r);
  for (;;) {
  }
}

}  // namespace

extern "C" [[noreturn]] void dos_start() {
  int length = psp_byte(PSP_TAIL_LENGTH);
  if (length > TAIL_SIZE - 1) length = TAIL_SIZE - 1;
  for (int i = 0; i < length; i++) tail_copy[i] = static_cast<char>(psp_byte(PSP_TAIL_TEXT + i));
  find_program_name();
  words[0] = program_name;
  int count = dos::split_command_tail(tail_copy, length, words + 1, dos::MAX_TAIL_WORDS);
  words[count + 1] = nullptr;
  end_program(program_main(count + 1, words));
}

#pragma once
// The character table and the two copying passes of the utility.
#include <cstdint>

// The utility's failure code, 1 to 6. Operations give back RESULT_SUCCESS (0, which is no
// ResultCode) when nothing failed.
using ResultCode = int16_t;
constexpr ResultCode RESULT_SUCCESS = 0;
constexpr ResultCode RESULT_USAGE = 1;         // not six arguments, or a delimiter too long
constexpr ResultCode RESULT_OPTION = 2;        // the option word is none of +d +D -d -D
constexpr ResultCode RESULT_NO_TABLE = 3;      // the table file cannot be opened or read
constexpr ResultCode RESULT_TABLE_LINE = 4;    // a table line decodes to two or more bytes
constexpr ResultCode RESULT_INPUT = 5;         // the input cannot be opened or read
constexpr ResultCode RESULT_OUTPUT = 6;        // the output cannot be opened or written

// One entry per byte value; 1 marks a byte that the table file lists.
struct CharTable {
  uint16_t entry[256];
};

// Longest table line taken at once, its LF included; longer text lines come in pieces.
constexpr int TABLE_LINE_LENGTH = 79;

// What message 4 shows about a refused table line.
struct TableFault {
  int32_t line;                            // lines accepted before it, so the first is 0
  char text[TABLE_LINE_LENGTH + 1];        // its decoded text
};

// Reads the table file (text mode: CR dropped, Ctrl-Z ends it) into `table`. Gives back
// RESULT_SUCCESS, RESULT_NO_TABLE (it cannot be opened, or a read fails), or
// RESULT_TABLE_LINE with `fault` filled in.
ResultCode read_char_table(const char* name, CharTable& table, TableFault& fault);

// Copies input to output, writing `first` before every run of unlisted bytes and `second`
// before every run of listed ones. Gives back RESULT_SUCCESS, RESULT_INPUT (cannot open or
// read the input) or RESULT_OUTPUT (cannot open or write the output, or it is the input).
// After a failure during the copy the incomplete output is removed.
ResultCode delimit_pass(const char* input, const char* output, const char* first,
                        const char* second, const CharTable& table);

// Copies input to output without the delimiters that the pending-bytes rule finds and
// without NUL bytes. Same results as delimit_pass.
ResultCode undelimit_pass(const char* input, const char* output, const char* first,
                          const char* second);

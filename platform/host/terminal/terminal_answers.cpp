#include "terminal_answers.h"

namespace terminal_answers {

namespace {

constexpr uint8_t ESC = 0x1B;
// Longer than any answer of the queries we send: such bytes are not one of them.
constexpr size_t LONGEST_ANSWER = 64;

Answer none() { return {Kind::NONE, 0, 0, 0}; }
Answer partial(size_t length) { return {Kind::PARTIAL, length, 0, 0}; }

bool is_digit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

// Reads the decimal number at bytes[at..), at most 9999; advances `at` past its digits.
int number_at(const uint8_t* bytes, size_t length, size_t& at) {
  int value = 0;
  while (at < length && is_digit(bytes[at])) {
    if (value < 10000) value = value * 10 + (bytes[at] - '0');
    at++;
  }
  return value;
}

// ESC [ ? then digits and semicolons, then c (device attributes) or $ y (a mode report).
Answer private_report(const uint8_t* bytes, size_t length) {
  size_t at = 3;
  int numbers[2] = {0, 0};
  int count = 0;
  while (at < length && (is_digit(bytes[at]) || bytes[at] == ';')) {
    if (bytes[at] == ';') {
      at++;
      count++;
      continue;
    }
    int value = number_at(bytes, length, at);
    if (count < 2) numbers[count] = value;
  }
  if (at >= LONGEST_ANSWER) return none();
  if (at == length) return partial(length);
  if (bytes[at] == 'c') return {Kind::DEVICE_ATTRIBUTES, at + 1, 0, 0};
  if (bytes[at] != '$') return none();
  if (at + 1 == length) return partial(length);
  if (bytes[at + 1] != 'y' || count != 1) return none();
  return {Kind::MODE_REPORT, at + 2, numbers[0], numbers[1]};
}

// ESC P 1 $ r n SP q ESC \ (ESC P 0 $ r ESC \ where the terminal does not know the request).
Answer style_report(const uint8_t* bytes, size_t length) {
  const uint8_t start[] = {ESC, 'P', 0, '$', 'r'};
  for (size_t at = 2; at < 5; at++) {
    if (at == length) return partial(length);
    bool fits = at == 2 ? bytes[at] == '0' || bytes[at] == '1' : bytes[at] == start[at];
    if (!fits) return none();
  }
  size_t end = 5;
  while (end + 1 < length && !(bytes[end] == ESC && bytes[end + 1] == '\\')) {
    if (end >= LONGEST_ANSWER) return none();
    end++;
  }
  if (end + 1 >= length) return end >= LONGEST_ANSWER ? none() : partial(length);
  size_t at = 5;
  int style = number_at(bytes, end, at);
  bool known = bytes[2] == '1' && at > 5 && at + 2 == end && bytes[at] == ' ' && bytes[at + 1] == 'q';
  return {Kind::CURSOR_STYLE, end + 2, 0, known ? style : -1};
}

}  // namespace

Answer read_answer(const uint8_t* bytes, size_t length, bool style_asked) {
  if (length == 0 || bytes[0] != ESC) return none();
  if (length == 1) return partial(1);
  if (bytes[1] == 'P' && style_asked) return style_report(bytes, length);
  if (bytes[1] != '[') return none();
  if (length == 2) return partial(2);
  if (bytes[2] != '?') return none();
  return private_report(bytes, length);
}

size_t find_answer(const uint8_t* bytes, size_t length, bool style_asked, Answer& answer) {
  for (size_t at = 0; at < length; at++) {
    if (bytes[at] != ESC) continue;
    answer = read_answer(bytes + at, length - at, style_asked);
    if (answer.kind != Kind::NONE && answer.kind != Kind::PARTIAL) return at;
  }
  answer = none();
  return length;
}

}  // namespace terminal_answers

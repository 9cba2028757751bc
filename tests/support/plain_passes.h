#pragma once
// The utility's rules written plainly, a byte at a time and over std::string, straight from
// their steps: the one reference that the tests and the fuzz targets compare the real code
// with.
#include <cstdint>
#include <string>
#include <vector>

#include "delimit/notation.h"
#include "delimit/passes.h"

namespace reference {

// The text up to its first NUL, as a C string would see it.
inline std::string up_to_nul(const std::string& text) { return text.substr(0, text.find('\0')); }

inline bool is_digit(char byte) { return byte >= '0' && byte <= '9'; }

// The notation: "\\" a backslash, "\" and one to three digits a byte (0 nothing, the low
// eight bits of larger values, a zero byte ends the text), "\" before anything else dropped.
inline std::string decode(const std::string& written) {
  std::string decoded;
  size_t at = 0;
  while (at < written.size()) {
    if (written[at] != '\\') {
      decoded += written[at++];
      continue;
    }
    at++;
    if (at < written.size() && written[at] == '\\') {
      decoded += '\\';
      at++;
      continue;
    }
    int value = 0;
    for (int digits = 0; digits < 3 && at < written.size() && is_digit(written[at]); digits++)
      value = value * 10 + (written[at++] - '0');
    if (value == 0) continue;
    if (value % 256 == 0) return decoded;
    decoded += static_cast<char>(value % 256);
  }
  return decoded;
}

inline MatchResult match(const std::string& delimiter, const std::string& pending) {
  if (pending.size() > delimiter.size()) return MATCH_NONE;
  if (delimiter.compare(0, pending.size(), pending) != 0) return MATCH_NONE;
  return pending.size() == delimiter.size() ? MATCH_FULL : MATCH_PARTIAL;
}

// `current`: the class of the byte before, -1 for none; it is left at the last byte's.
inline std::string delimit(const std::string& input, const std::string& first,
                           const std::string& second, const bool* listed, int& current) {
  std::string output;
  for (unsigned char byte : input) {
    int byte_class = listed[byte] ? 1 : 0;
    if (byte_class != current) output += byte_class == 0 ? first : second;
    current = byte_class;
    output += static_cast<char>(byte);
  }
  return output;
}

inline std::string delimit(const std::string& input, const std::string& first,
                           const std::string& second, const bool* listed) {
  int current = -1;
  return delimit(input, first, second, listed, current);
}

// The un-delimit rule from an empty pending text: the bytes written, and those left pending.
struct Undelimited {
  std::string output, pending;
};

// `empty_before`, when given, gets for every offset whether nothing is pending there.
inline Undelimited undelimit_steps(const std::string& input, const std::string& first,
                                   const std::string& second,
                                   std::vector<bool>* empty_before = nullptr) {
  Undelimited result;
  for (char byte : input) {
    if (empty_before) empty_before->push_back(result.pending.empty());
    if (byte != 0) result.pending += byte;
    MatchResult found = match(first, result.pending);
    if (found == MATCH_NONE) found = match(second, result.pending);
    if (found == MATCH_PARTIAL) continue;
    if (found == MATCH_NONE) result.output += result.pending;
    result.pending.clear();
  }
  return result;
}

// The whole pass: what is left pending at the end is written too.
inline std::string undelimit(const std::string& input, const std::string& first,
                             const std::string& second) {
  Undelimited result = undelimit_steps(input, first, second);
  return result.output + result.pending;
}

// The table file: text mode (CR dropped, Ctrl-Z ends), lines of at most 79 bytes with their
// LF (longer ones come in pieces), each decoded; one byte marks it, two or more refuse the
// table with the number of lines accepted before.
struct Table {
  ResultCode result = RESULT_SUCCESS;
  bool listed[256] = {};
  int32_t fault_line = 0;
  std::string fault_text;
};

inline Table read_table(const std::string& file) {
  std::string text;
  for (char byte : file) {
    if (byte == 26) break;
    if (byte != 13) text += byte;
  }
  Table table;
  size_t at = 0;
  int32_t accepted = 0;
  while (at < text.size()) {
    std::string line;
    while (at < text.size() && line.size() < static_cast<size_t>(TABLE_LINE_LENGTH)) {
      line += text[at++];
      if (line.back() == '\n') break;
    }
    if (line.back() == '\n') line.pop_back();
    std::string decoded = decode(up_to_nul(line));
    if (decoded.size() >= 2) {
      table.result = RESULT_TABLE_LINE;
      table.fault_line = accepted;
      table.fault_text = decoded;
      return table;
    }
    if (decoded.size() == 1) table.listed[static_cast<uint8_t>(decoded[0])] = true;
    accepted++;
  }
  return table;
}

}  // namespace reference

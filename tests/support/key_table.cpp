/*
 * Reads the key file into memory on the first call of key_table() and keeps the rows until the
 * process ends. The lookups walk those rows in file order, so the first match wins. An unreadable
 * file or a row short of fields prints a message and aborts, so no test runs on half a table.
 */
#include "key_table.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

[[noreturn]] void table_fault(const std::string& what) {
  std::fprintf(stderr, "key table %s: %s\n", KEY_TABLE_FILE, what.c_str());
  std::abort();
}

std::vector<TableKey> read_table() {
  std::ifstream in(KEY_TABLE_FILE);
  if (!in) table_fault("cannot be read");
  std::vector<TableKey> keys;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    TableKey key;
    std::string character, scan, tmux, xdotool;
    int code = -1;
    if (!(fields >> key.name >> character >> scan >> code >> tmux >> xdotool)) table_fault("bad line: " + line);
    // The character and scan code are written in hexadecimal, the key code in decimal.
    key.character = static_cast<uint8_t>(std::stoul(character, nullptr, 16));
    key.scan = static_cast<uint8_t>(std::stoul(scan, nullptr, 16));
    key.code = static_cast<int16_t>(code);
    // A dash marks an absent name, because an empty field could not be read between blanks.
    key.tmux = tmux == "-" ? "" : tmux;
    key.xdotool = xdotool == "-" ? "" : xdotool;
    keys.push_back(key);
  }
  return keys;
}

}  // namespace

const std::vector<TableKey>& key_table() {
  static const std::vector<TableKey> keys = read_table();
  return keys;
}

const TableKey& key_named(const std::string& name) {
  for (const TableKey& key : key_table()) {
    if (key.name == name) return key;
  }
  table_fault("no key named " + name);
}

const TableKey* key_with_code(int16_t code) {
  for (const TableKey& key : key_table()) {
    if (key.code == code) return &key;
  }
  return nullptr;
}

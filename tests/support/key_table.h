#pragma once
// The keys that the tests type, from keys.txt: one table for every driver, whether it types
// into tmux, xterm or DOSBox, feeds DOS's keyboard buffer, or queues keys on the scripted PC.
#include <cstdint>
#include <string>
#include <vector>

struct TableKey {
  std::string name;            // "Up", "Ctrl+Left", "Alt+S", "F1"
  uint8_t character, scan;     // the pair the keyboard BIOS gives
  int16_t code;                // the editor's KeyCode for that pair
  std::string tmux, xdotool;   // the names those tools send it by; empty when not sent so
};

// Every key of the table, in its order. A table that cannot be read ends the process.
const std::vector<TableKey>& key_table();
// The key of that name; a name not in the table ends the process, naming it.
const TableKey& key_named(const std::string& name);
// The key with that KeyCode (the first, where two pairs give one code); nullptr if none.
const TableKey* key_with_code(int16_t code);

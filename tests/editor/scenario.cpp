/*
 * Runs the editor on queued keys and records what each key made it do. The linker routes read_key,
 * write_at and scroll_text to the wrappers here, which log the call and pass it to the real
 * operation. The log, key count and actions are globals that fresh_pc clears, so keys and actions
 * are queued after it and before the run. When the keys run out, OutOfKeys ends the loop, leaving
 * screen and log for the checks.
 */
#include "scenario.h"

#include <map>
#include <ostream>
#include <type_traits>

#include "editor/edit_screen.h"
#include "editor/line_editor.h"
#include "key_table.h"

namespace {
std::vector<ScreenCall> log_entries;
size_t keys_taken;
std::map<size_t, std::function<void()>> key_actions;
}

void at_key(size_t number, std::function<void()> action) { key_actions[number] = std::move(action); }

// The editor's calls of these console operations reach the log first (linked with --wrap
// by the linker names of cmake/link_wrap.cmake, which encode these signatures).
static_assert(std::is_same_v<decltype(read_key), KeyCode()>,
              "cmake/link_wrap.cmake wraps it as _Z8read_keyv");
// In the linker name, 8 is the length of write_at, each s a short and PKc a const char*, so a
// changed parameter changes the name to wrap.
static_assert(std::is_same_v<decltype(write_at), void(int16_t, int16_t, int16_t, const char*)>,
              "cmake/link_wrap.cmake wraps it as _Z8write_atsssPKc");
static_assert(std::is_same_v<decltype(scroll_text), void(int16_t, int16_t, int16_t)>,
              "cmake/link_wrap.cmake wraps it as _Z11scroll_textsss");
extern "C" {
KeyCode __real__Z8read_keyv();
void __real__Z8write_atsssPKc(int16_t, int16_t, int16_t, const char*);
void __real__Z11scroll_textsss(int16_t, int16_t, int16_t);

KeyCode __wrap__Z8read_keyv() {
  KeyCode key = __real__Z8read_keyv();
  // Empty polls are neither logged nor counted, or they would shift the at_key numbers and cut
  // short the last key's effect.
  if (key != KEY_NONE) {
    log_entries.push_back({'k', key, 0, 0, ""});
    // Counting before the lookup makes the first key number 1.
    auto action = key_actions.find(++keys_taken);
    if (action != key_actions.end()) action->second();
  }
  return key;
}
void __wrap__Z8write_atsssPKc(int16_t column, int16_t row, int16_t attribute, const char* text) {
  log_entries.push_back({'w', column, row, attribute, text});
  __real__Z8write_atsssPKc(column, row, attribute, text);
}
void __wrap__Z11scroll_textsss(int16_t direction, int16_t count, int16_t top_row) {
  log_entries.push_back({'s', direction, count, top_row, ""});
  __real__Z11scroll_textsss(direction, count, top_row);
}
}

std::ostream& operator<<(std::ostream& out, const ScreenCall& call) {
  return out << call.kind << "(" << call.a << "," << call.b << "," << call.c << ",\"" << call.text << "\")";
}

std::vector<ScreenCall>& screen_log() { return log_entries; }

std::vector<ScreenCall> effect_of_last_key() {
  std::vector<ScreenCall> effect;
  for (const ScreenCall& call : log_entries) {
    if (call.kind == 'k') {
      // Each key discards what came before it; with no key logged, the whole log counts.
      effect.clear();
    } else if (!(call.kind == 'w' && call.a == 77 && call.b == 0)) {
      effect.push_back(call);
    }
  }
  return effect;
}

ScreenCall scrolled(int direction, int count, int top_row) { return {'s', direction, count, top_row, ""}; }
// Equality compares the attribute too, so a write in another attribute does not match.
ScreenCall wrote(int column, int row, const std::string& text) { return {'w', column, row, ATTR_NORMAL, text}; }

void press(KeyCode code, int times) {
  const TableKey* key = key_with_code(code);
  // A code without a key of its own still arrives as a key without a character.
  uint8_t character = key ? key->character : 0;
  uint8_t scan = key ? key->scan : uint8_t(code - KEY_EXTENDED_OFFSET);
  for (int i = 0; i < times; i++) scripted_pc::push_key(character, scan);
}

void type(const std::string& text) { scripted_pc::push_text(text.c_str()); }

Lines numbered(int count) {
  Lines lines;
  for (int i = 1; i <= count; i++) lines.push_back("line " + std::to_string(i));
  return lines;
}

// Needs at most 80 characters: the subtraction is unsigned and would wrap for longer text.
std::string padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

void Scenario::SetUp() {
  FolderTest::SetUp();
  // A save at the save question writes a relative name into the test's own folder.
  home = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  fresh_pc();
}

void Scenario::TearDown() {
  // Leaves the test's folder before the base class tears down.
  std::filesystem::current_path(home);
  FolderTest::TearDown();
}

void Scenario::fresh_pc() {
  reset_pc_and_console();
  reset_insert_mode();
  log_entries.clear();
  keys_taken = 0;
  key_actions.clear();
}

bool Scenario::run_loop(const Lines& lines, const char* file_name) {
  // As in the program, a load comes first: it notes the file on disk (here mostly none), which
  // the save compares with.
  bool dropped;
  load_text_file(line_count, file_name, dropped);
  // Must follow the load, whose text and count it replaces.
  line_count = set_lines(lines);
  try {
    // If the keys run out, answer keeps its earlier value.
    answer = edit_screen(line_count, file_name);
    return true;
  } catch (const scripted_pc::OutOfKeys&) {
    return false;
  }
}

// Reads from column 77, where effect_of_last_key ignores writes.
int Scenario::shown_line_number() { return std::stoi(scripted_pc::row_text(0).substr(77)); }

std::string shown_row(int row) {
  std::string text = scripted_pc::row_text(row);
  for (char& c : text) {
    if (c == 0) c = ' ';
  }
  return text;
}

bool screen_is_blank() {
  for (int row = 0; row < 25; row++) {
    if (shown_row(row) != std::string(80, ' ')) return false;
  }
  return true;
}

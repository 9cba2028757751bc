// VORNEK: a full-screen editor for one ASCII file of at most 255 lines of 80 characters.
// The entry: command line, load or create, the editing loop (which saves), and the end.
#include "common/help_request.h"
#include "common/text.h"
#include "console/console.h"
#include "editor/edit_screen.h"
#include "editor/line_store.h"
#include "editor/vornek_help.h"
#include "platform/console_out.h"
#include "platform/program.h"
#include "platform/safe_save.h"
#include "platform/target.h"
#include "platform/text_rescue.h"

namespace {

// A failed load or save must not look like a success to a calling script.
constexpr int EXIT_FAILED = 1;

// The status the run ends with when a question cannot be asked (the load's fit question is
// asked from inside the load, which knows nothing of statuses).
int question_status = 0;

void write_usage() {
  platform::write_console("Usage: VORNEK [d:path]FILENAME [-f]\n\n");
  platform::write_console("    Edit ascii file FILENAME.\n");
  platform::write_console("    Items in brackets optional.\n");
  platform::write_console("    Use  -f on IBM PC Color screens which flicker.");
}

// The keyboard and the screen are needed from here on; when they cannot be used the user is
// told why and the program ends as a failure.
bool pc_usable(int& status) {
  const char* unusable = platform::pc_unusable();
  if (unusable == nullptr) return true;
  platform::write_message(unusable);
  status = EXIT_FAILED;
  return false;
}

// Waits for Y or N (either case; every other key is ignored) and echoes it on its own line.
bool answer_is_yes() {
  KeyCode key;
  do {
    key = read_key();
    if (key >= 'a' && key <= 'z') key = static_cast<KeyCode>(key - 32);
  } while (key != 'Y' && key != 'N');
  char echo[3] = {static_cast<char>(key), '\n', 0};
  platform::write_console(echo);
  // Only the file is read from here until the editing screen shows, which may take long.
  platform::pc_interruptible();
  return key == 'Y';
}

// The new file is made and removed again at once: it exists on disk only once saved.
bool offer_to_create(const char* file_name, int& status) {
  platform::write_console("File not found:  ");
  platform::write_console_name(file_name);
  platform::write_console("\n\nDo you wish  to create it? (y/n) : ");
  if (!pc_usable(status) || !answer_is_yes()) return false;
  if (!platform::can_create_new_file(file_name)) {
    platform::write_console("\nCan not create file: ");
    platform::write_console_name(file_name);
    status = EXIT_FAILED;
    return false;
  }
  return true;
}

// A save would write back only what the store holds, so the user is told first: as soon as
// the load sees the first byte that does not fit, so that an endless file is asked about too.
bool accept_dropped_text() {
  platform::write_console(
      "File does not fit the editor: text after line 255, after column 80, after a NUL byte "
      "or after a Ctrl-Z will be lost if it is saved.\n\nEdit it anyway? (y/n) : ");
  return pc_usable(question_status) && answer_is_yes();
}

void tell_unreadable_rescue(const char* rescue_name) {
  platform::write_console("The rescued text in ");
  platform::write_console_name(rescue_name);
  platform::write_console(" cannot be read.\n");
}

// Text that an earlier run rescued for this name is offered before the file; its file name
// when the user takes it, else nullptr.
const char* take_rescued_text(const char* file_name, int& status) {
  bool readable = false;
  const char* rescue_name = platform::find_rescued_text(file_name, readable);
  if (rescue_name == nullptr) return nullptr;
  if (!readable) {
    tell_unreadable_rescue(rescue_name);
    return nullptr;
  }
  platform::write_console("\nEdit the rescued text instead? (y/n) : ");
  if (!pc_usable(status) || !answer_is_yes()) return nullptr;
  return rescue_name;
}

bool is_flicker_switch(const char* word) { return text_equal(word, "-f") || text_equal(word, "-F"); }

}  // namespace

int program_main(int word_count, char** words) {
  if (answered_help_request(word_count, words, VORNEK_VERSION_LINE, VORNEK_HELP)) return 0;
  if (word_count < 2) {
    write_usage();
    return 0;
  }
  const char* file_name = words[1];
  if (word_count > 2 && is_flicker_switch(words[2])) set_display_mode(DISPLAY_RETRACE);
  int16_t line_count = 1;
  bool text_dropped = false;
  question_status = 0;
  int status = 0;
  const char* rescue_name = take_rescued_text(file_name, status);
  if (status != 0) return status;
  FileResult loaded = FILE_READ_ERROR;
  if (rescue_name != nullptr) {
    loaded = load_rescued_text(line_count, rescue_name, file_name, text_dropped, accept_dropped_text);
    if (loaded == FILE_OK) {
      platform::take_rescued_text();
    } else if (loaded != FILE_DECLINED) {
      tell_unreadable_rescue(rescue_name);
      rescue_name = nullptr;
    }
  }
  if (rescue_name == nullptr) loaded = load_text_file(line_count, file_name, text_dropped, accept_dropped_text);
  if (loaded == FILE_DECLINED) return question_status;
  if (loaded == FILE_READ_ERROR) {
    platform::write_console("Error reading file!");
    return EXIT_FAILED;
  }
  if (loaded == FILE_CANNOT_OPEN && !offer_to_create(file_name, status)) return status;
  if (!pc_usable(status)) return status;
  if (const char* failure = platform::pc_start_screen()) {
    platform::write_message(failure);
    return EXIT_FAILED;
  }
  platform::keep_text_safe(file_name, line_slot(0), LINE_SIZE, MAX_LINES, &line_count, text_line_bytes);
  // The editing loop saves; the text is never given up for a save that failed unless the
  // user chose to leave without it.
  int16_t ending = edit_screen(line_count, file_name);
  clear_screen();
  if (ending == EDIT_SAVED) {
    // The rescued text is safe in the file now.
    platform::rescued_text_saved();
    return 0;
  }
  if (ending == EDIT_SAVE_FAILED) platform::write_console("Error writing output file!");
  // A save that failed half way through the file itself has left it damaged: the text is
  // kept elsewhere, whatever the user answered.
  platform::rescue_damaged_text();
  return ending == EDIT_SAVE_FAILED ? EXIT_FAILED : 0;
}

#pragma once
// The full-screen editing loop: a title row, a window of 23 lines of the line store, and a
// bottom rule; moves between lines, pages, opens, inserts and deletes lines, and asks
// whether to save, and saves.
#include <cstdint>

constexpr int16_t WINDOW_ROWS = 23;

// How the editing ended.
constexpr int16_t EDIT_NOT_SAVED = 0;
constexpr int16_t EDIT_SAVED = 1;
constexpr int16_t EDIT_SAVE_FAILED = 2;  // left unsaved after a save that failed

// Runs until the text is saved or the user leaves without saving. A save is tried at the
// save question's Y; when it fails, the user may try again, go on editing or leave. A file
// changed on disk since it was loaded or saved is saved only when the user confirms it.
// line_count goes in as the text's line count and comes back as the final one. The screen
// is left as it is.
int16_t edit_screen(int16_t& line_count, const char* file_name);

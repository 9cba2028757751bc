#pragma once
// The full-screen editing loop: a title row, a window of 23 lines of the line store, and a
// bottom rule; moves between lines, pages, opens, inserts and deletes lines, and asks
// whether to save.
#include <cstdint>

constexpr int16_t WINDOW_ROWS = 23;

// Runs until the save question is answered; returns 1 (save) or 0. line_count goes in as
// the text's line count and comes back as the final one. The screen is left as it is.
int16_t edit_screen(int16_t& line_count, const char* file_name);

#pragma once
// A fresh machine for a test of code over the console services: the scripted PC as new and
// the console's own state (video state unread, display flags clear, no cursor shape saved)
// forgotten, so that sessions run one after another in one process do not see each other.
#include "console/console.h"
#include "scripted_pc.h"

inline void reset_pc_and_console() {
  scripted_pc::reset();
  reset_console_state();
}

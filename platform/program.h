#pragma once
// The one entry every program defines. Each target's start-up calls it with the words of
// the command line (words[0] is the program's name, then the arguments) and ends the
// process with the status it returns.
int program_main(int word_count, char** words);

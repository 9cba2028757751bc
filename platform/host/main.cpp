// Host start-up: the C runtime has split the command line already.
#include "platform/program.h"

int main(int argc, char** argv) { return program_main(argc, argv); }

// The utility's entry: checks the command line, decodes the delimiters, runs one pass,
// and after a failure prints its message and leaves its code in the result file.
#include "common/help_request.h"
#include "common/text.h"
#include "delimit/notation.h"
#include "delimit/passes.h"
#include "delimit/zelt_help.h"
#include "platform/console_out.h"
#include "platform/files.h"
#include "platform/program.h"

namespace {

const char RESULT_FILE_NAME[] = "zelt.err";

enum class Mode { DELIMIT, UNDELIMIT, NONE };

// The entry owns what the run needs: statics, so that the DOS stack stays small.
char first_delimiter[TEXT_SIZE];
char second_delimiter[TEXT_SIZE];
CharTable char_table;
TableFault table_fault;

void print(const char* text) { platform::write_message(text); }

// Text that came from outside (the words of the command line, a line of the table file):
// the host shows its control bytes as '?', so that it cannot drive the terminal.
void print_given(const char* text) { platform::write_message_name(text); }

void print_number(int32_t value) {
  char digits[12];
  format_number(digits, value, 0);
  print(digits);
}

Mode mode_of(const char* word) {
  if (text_equal(word, "+d") || text_equal(word, "+D")) return Mode::DELIMIT;
  if (text_equal(word, "-d") || text_equal(word, "-D")) return Mode::UNDELIMIT;
  return Mode::NONE;
}

// Decodes a delimiter argument; false when it does not fit the 100-byte buffers.
bool decode_delimiter(const char* argument, char* delimiter) {
  if (text_length(argument) >= TEXT_SIZE) return false;
  char work[TEXT_SIZE];
  text_copy(work, argument, TEXT_SIZE);
  decode_notation(work);
  text_copy(delimiter, work, TEXT_SIZE);
  return true;
}

void print_failure(ResultCode code, char** words) {
  switch (code) {
    case RESULT_USAGE:
      print("\n\n Invalid operation!   Use ZELT.EXE\n\n");
      break;
    case RESULT_OPTION:
      print("Invalid option:  ");
      print_given(words[6]);
      print("   Must be +D or -D\n");
      break;
    case RESULT_NO_TABLE:
      print("File Not Found!\n");
      break;
    case RESULT_TABLE_LINE:
      print("Illegal data!  Line ");
      print_number(table_fault.line);
      print(" :\n\n          ");
      print_given(table_fault.text);
      print("\n");
      break;
    case RESULT_INPUT:
      print("\n Error reading file : ");
      print_given(words[1]);
      print(" \n");
      break;
    default:
      print("\n Error writing file : ");
      print_given(words[2]);
      print(" \n");
      break;
  }
}

// The pass of `mode`, its output removed if the run is interrupted before it is complete.
ResultCode guarded_pass(Mode mode, char** words) {
  platform::guard_output(words[2]);
  ResultCode result =
      mode == Mode::DELIMIT
          ? delimit_pass(words[1], words[2], first_delimiter, second_delimiter, char_table)
          : undelimit_pass(words[1], words[2], first_delimiter, second_delimiter);
  platform::end_output_guard();
  return result;
}

// Everything up to the pass's result; gives back RESULT_SUCCESS or the failure's code.
ResultCode run(int word_count, char** words) {
  if (word_count != 7) return RESULT_USAGE;
  Mode mode = mode_of(words[6]);
  if (mode == Mode::NONE) return RESULT_OPTION;
  if (!decode_delimiter(words[3], first_delimiter) ||
      !decode_delimiter(words[4], second_delimiter)) {
    const char* argument = text_length(words[3]) >= TEXT_SIZE ? words[3] : words[4];
    print("Delimiter too long (at most 99 characters): ");
    print_given(argument);
    print("\n");
    return RESULT_USAGE;
  }
  if (mode == Mode::UNDELIMIT) {
    print("\n     Un-delimiting Languages in ASCII File...");
    return guarded_pass(mode, words);
  }
  print("\n     Reading table file: ");
  print_given(words[5]);
  print("   ");
  ResultCode result = read_char_table(words[5], char_table, table_fault);
  if (result != RESULT_SUCCESS) return result;
  print("\n     Delimiting Languages in ASCII File...");
  // The table is read already, so the result would be right, but the table gone.
  if (platform::same_file(words[2], words[5])) return RESULT_OUTPUT;
  return guarded_pass(mode, words);
}

// Writes the code as "%3d" as the whole named file. A file that cannot be replaced (another
// user's in a shared folder) would give a script an old code: the console says so.
void write_result_file(const char* name, ResultCode code) {
  char text[12];
  size_t length = format_number(text, code, 3);
  if (!platform::replace_file(name, reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(length))) {
    print("Can not write the result file ");
    print(name);
    print("\n");
  }
}

}  // namespace

int program_main(int word_count, char** words) {
  if (answered_help_request(word_count, words, ZELT_VERSION_LINE, ZELT_HELP)) return 0;
  ResultCode result = run(word_count, words);
  if (result == RESULT_SUCCESS) return 0;
  print_failure(result, words);
  write_result_file(RESULT_FILE_NAME, result);
  return result;
}

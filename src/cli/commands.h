// Command dispatch: one command is picked from the number of words on the
// command line and the option in word 1, by exact comparison, and run.
#pragma once

#include "config/build_config.h"
#include "dataset/labels/label_mode.h"

namespace sigprep {

// Runs one command: `word_count` and `words` as main() receives them, and
// the command's fixed label mode (2 both labels, 0 only label 0, 1 only
// label 1; ignored by commands that build nothing).  Returns the command's
// result: 0 or more for success, negative for failure.
using CommandHandler = int (*)(const BuildConfig& config, int word_count, char** words,
                               LabelMode label_mode);

struct CommandEntry {
  int word_count;      // words including the program name
  const char* option;  // word 1, compared case-sensitively and whole
  CommandHandler handler;
  LabelMode label_mode;
  const char* arguments;  // as the usage block shows them, for misuse messages
};

// Prints the usage block to standard output.
void print_usage();

// The whole run: loads the configuration (its echo always comes first),
// dispatches, and on failure prints the usage block.  Returns the exit
// status: 0 on success, 1 on failure or misuse.
int run_command_line(int word_count, char** words);

}  // namespace sigprep

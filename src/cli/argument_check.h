// What is wrong with the words of a command line, told on standard error:
// counts that are read as numbers but are none, or only start with one, or
// are numbers too large to be read as written (the commands take them as
// atoi does, 0 for a word, the leading number of "3x", a wrapped int for a
// number beyond one, as they always have), each told with the number read,
// and command lines that match no command.  None of it changes what a command does or
// prints on standard output.
#pragma once

namespace sigprep {

// True for an optional sign followed by decimal digits only.
bool is_count(const char* word);

// -r: the repeat counts (nullptr when not given); one read as 0 or less
// leaves the configured count.  A word that is not a number is most often a
// file name the shell put there by expanding an unquoted selector
// (`selector` is the word taken for it).
void check_repeat_counts(const char* file_repeat_count, const char* block_repeat_count,
                         const char* selector);

// -s, -s2: the line counts.
void check_line_counts(const char* read_lines, const char* resample_index);

// What a known option takes: its arguments as the usage block shows them,
// and the fewest and most of them.
struct OptionArguments {
  const char* option;
  const char* arguments;
  int fewest;
  int most;
};

// Word 1 is no option of the tool.  `same_but_case` is the option that
// differs from it only in letter case, or nullptr.
void report_unknown_option(const char* word, const char* same_but_case);

// A known option was given `given` arguments, a number it does not take.
// Too many for an option that takes a <file_selector> are most often the
// file names of a selector the shell expanded: the message says so.
void report_argument_count(const OptionArguments& expected, int given);

}  // namespace sigprep

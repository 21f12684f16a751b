#include "cli/commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/argument_check.h"
#include "dataset/append.h"
#include "dataset/build_report.h"
#include "dataset/dataset_files.h"
#include "dataset/index_listing.h"
#include "dataset/list_build.h"
#include "dataset/search_build.h"
#include "platform/platform.h"
#include "resample/resample.h"
#include "util/c_number.h"
#include "util/diagnostics.h"

namespace sigprep {

namespace {

// Adapters from the command line to the commands: word 2 and up are the
// command's arguments.

// sigprep -l|-l0|-l1 <lst_file>
int list_build_command(const BuildConfig& config, int, char** words, int label_mode) {
  return build_from_list(config, words[2], label_mode);
}

// sigprep -p <lst_file>
int run_print_index(const BuildConfig& config, int, char** words, int) {
  return print_index(config, words[2]);
}

// sigprep -y <lst_file>
int run_y_command(const BuildConfig& config, int, char** words, int) {
  return y_command(config, words[2]);
}

// sigprep -a|-a0|-a1 <lst_file> <org_lst_file>
int run_append(const BuildConfig& config, int, char** words, int label_mode) {
  return append_to_dataset(config, words[2], words[3], label_mode);
}

// sigprep -s|-s2 <src_dir> <file_selector> <dst_dir> <read_lines> <resample_index>
int run_resample_folder(const BuildConfig& config, int, char** words, int) {
  check_line_counts(words[5], words[6]);
  return resample_folder(config, words[2], words[3], words[4], c_atoi(words[5]), c_atoi(words[6]));
}

int run_resample_tree(const BuildConfig& config, int, char** words, int) {
  check_line_counts(words[5], words[6]);
  return resample_tree(config, words[2], words[3], words[4], c_atoi(words[5]), c_atoi(words[6]));
}

// "-r": words 5 and 6, when given, are counts by atoi; a missing one is the
// configured count as loaded.  The build settles what 0 or less means.
int run_folder_build(const BuildConfig& config, int word_count, char** words, int label_mode) {
  check_repeat_counts(word_count >= 6 ? words[5] : nullptr, word_count >= 7 ? words[6] : nullptr,
                      words[3]);
  const int file_repeat_count = word_count >= 6 ? c_atoi(words[5]) : config.file_repeat_count;
  const int block_repeat_count = word_count >= 7 ? c_atoi(words[6]) : config.block_repeat_count;
  return build_from_directory(config, words[2], words[3], words[4], file_repeat_count,
                              block_repeat_count, label_mode);
}

int run_search_list_build(const BuildConfig& config, int /*word_count*/, char** words,
                          int label_mode) {
  return build_from_search_list(config, words[2], words[3], label_mode);
}

// Each row names the word count it takes; options given with another count
// are not recognised.
const CommandEntry kCommands[] = {
    // clang-format off
    {3, "-l",   list_build_command,    kLabelBoth},
    {3, "-l0",  list_build_command,    kLabelOnly0},
    {3, "-l1",  list_build_command,    kLabelOnly1},
    {3, "-y",   run_y_command,         0},
    {3, "-p",   run_print_index,       0},
    {4, "-r2",  run_search_list_build, kLabelBoth},
    {4, "-r20", run_search_list_build, kLabelOnly0},
    {4, "-r21", run_search_list_build, kLabelOnly1},
    {4, "-a",   run_append,            kLabelBoth},
    {4, "-a0",  run_append,            kLabelOnly0},
    {4, "-a1",  run_append,            kLabelOnly1},
    {5, "-r",   run_folder_build,      kLabelBoth},
    {5, "-r0",  run_folder_build,      kLabelOnly0},
    {5, "-r1",  run_folder_build,      kLabelOnly1},
    {6, "-r",   run_folder_build,      kLabelBoth},
    {6, "-r0",  run_folder_build,      kLabelOnly0},
    {6, "-r1",  run_folder_build,      kLabelOnly1},
    {7, "-r",   run_folder_build,      kLabelBoth},
    {7, "-r0",  run_folder_build,      kLabelOnly0},
    {7, "-r1",  run_folder_build,      kLabelOnly1},
    {7, "-s",   run_resample_folder,   0},
    {7, "-s2",  run_resample_tree,     0},
    {0, nullptr, nullptr, 0},  // end of table
    // clang-format on
};

// Word counts at which an unrecognised option gets the usage block at once,
// without the empty line that precedes it after a failed command.
bool usage_at_once(int word_count) { return word_count == 3 || word_count == 4; }

// The commands that build a dataset (-l, -r, -r2, -a and their label
// variants) end with a summary on standard error.
bool builds_dataset(const CommandEntry& entry) {
  return entry.option[1] == 'l' || entry.option[1] == 'r' || entry.option[1] == 'a';
}

// Everything the run printed must have reached standard output: a full disk
// or a closed pipe makes the run fail instead of passing for success.
int checked_exit(int status) {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    const int error = errno;
    report_error("standard output", "standard output could not be written (%s)",
                 error != 0 ? error_text(error).c_str() : "write error");
    status = 1;
  }
  finish_diagnostics();
  return status;
}

}  // namespace

void print_usage() {
  std::fputs(
      "Usage : sigprep -l <lst_file>\n"
      "        sigprep -l0 <lst_file>\n"
      "        sigprep -l1 <lst_file>\n\n"
      "        sigprep -r <search_dir> <file_selector> <lst_file> [<file_repeat_count> "
      "[<block_repeat_count>]]\n"
      "        sigprep -r0 <search_dir> <file_selector> <lst_file> [<file_repeat_count> "
      "[<block_repeat_count>]]\n"
      "        sigprep -r1 <search_dir> <file_selector> <lst_file> [<file_repeat_count> "
      "[<block_repeat_count>]]\n\n"
      "        sigprep -r2 <search_list> <lst_file>\n"
      "        sigprep -r20 <search_list> <lst_file>\n"
      "        sigprep -r21 <search_list> <lst_file>\n\n"
      "        sigprep -a <lst_file> <org_lst_file>\n"
      "        sigprep -a0 <lst_file> <org_lst_file>\n"
      "        sigprep -a1 <lst_file> <org_lst_file>\n\n"
      "        sigprep -y <lst_file>\n\n"
      "        sigprep -s <src_dir> <file_selector> <dst_dir> <read_lines> <resample_index>\n"
      "        sigprep -s2 <src_dir> <file_selector> <dst_dir> <read_lines> <resample_index>\n\n"
      "        sigprep -p <lst_file>\n\n"
      "        sigprep -h\n\n",
      stdout);
}

int run_command_line(int word_count, char** words) {
  ignore_broken_pipe();
  int result = -1;
  BuildConfig config;
  load_config(config);

  const CommandEntry* match = nullptr;
  if (word_count >= 2) {
    for (const CommandEntry* entry = kCommands; entry->option != nullptr; ++entry) {
      if (entry->word_count == word_count && std::strcmp(entry->option, words[1]) == 0) {
        match = entry;
        break;
      }
    }
  }
  if (match != nullptr) {
    const bool build = builds_dataset(*match);
    if (build) begin_build(config);
    result = match->handler(config, word_count, words, match->label_mode);
    if (build) end_build();
  } else if (usage_at_once(word_count)) {
    print_usage();
    return checked_exit(1);
  }

  if (result >= 0) return checked_exit(0);
  std::fputs("\n", stdout);
  print_usage();
  return checked_exit(1);
}

}  // namespace sigprep

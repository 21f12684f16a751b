#include "cli/commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "cli/argument_check.h"
#include "config/settings.h"
#include "dataset/commands/append.h"
#include "dataset/commands/build_plan.h"
#include "dataset/build/build_report.h"
#include "dataset/format/commit.h"
#include "dataset/format/dataset_description.h"
#include "dataset/build/dataset_files.h"
#include "dataset/format/dataset_format.h"
#include "dataset/format/file_reports.h"
#include "dataset/format/index_listing.h"
#include "dataset/commands/list_build.h"
#include "dataset/commands/search_build.h"
#include "platform/platform.h"
#include "resample/resample.h"
#include "util/c_number.h"
#include "util/diagnostics.h"
#include "util/version.h"

namespace sigprep {

namespace {

// Adapters from the command line to the commands: word 2 and up are the
// command's arguments.

// Every build describes its dataset in "<name>.json" once it has ended well;
// the description of an earlier build goes as the build first touches the
// dataset's files, so a failed build leaves none, while a build that reads
// no recording (or a refused append) leaves every file as it was.

// sigprep -l|-l0|-l1 <lst_file>
// Every build writes its files under staged names (commit.h) and puts them
// in place, the description last, only once it has ended well.
int list_build_command(const BuildConfig& config, int, char** words, LabelMode label_mode) {
  DatasetWrite write;
  if (write.begin(words[2], false) != 0) return -1;
  BuildPlan plan(config, {});
  BuildResult result;
  LabelOutcome outcome;
  if (build_from_list(plan.windowing(), words[2], label_mode, &result, write.staged()) < 0 ||
      plan.finish(write.staged(), 0, &outcome) != 0 ||
      describe_build(config, write.staged(), words[1], label_mode, result, outcome) != 0)
    return -1;
  return write.commit();
}

// sigprep -p <lst_file>
int run_print_index(const BuildConfig& config, int, char** words, LabelMode) {
  check_dataset_name(words[2], dataset_file_name(words[2], kIndexExtension));
  if (check_dataset_for_reading(words[2], nullptr) != 0) return -1;
  return print_index(config, words[2]);
}

// sigprep -y <lst_file>
int run_accept_y_option(const BuildConfig& config, int, char** words, LabelMode) {
  return accept_y_option(config, words[2]);
}

// sigprep -a|-a0|-a1 <lst_file> <org_lst_file>
// The source is held with a shared lock while it is read: no build of it
// commits meanwhile.
int run_append(const BuildConfig& config, int, char** words, LabelMode label_mode) {
  AppendSource source;
  if (prepare_append_description(words[2], words[3], &source) != 0) return -1;
  if (refuse_left_over_list(words[2]) != 0) return -1;
  DatasetWrite write;
  if (write.begin(words[2], true) != 0) return -1;
  FileLock source_lock;
  if (check_dataset_for_reading(words[3], &source_lock, false) != 0 ||
      prepare_append_description(words[2], words[3], &source) != 0)
    return -1;
  BuildPlan plan(config, source.description.classes);
  BuildResult result;
  LabelOutcome outcome;
  if (append_to_dataset(plan.windowing(), words[2], words[3], source, label_mode, &result,
                        write.staged()) < 0 ||
      plan.finish(write.staged(), source.window_count, &outcome) != 0 ||
      describe_append(config, write.staged(), source, words[1], label_mode, result, outcome) != 0 ||
      write.commit() != 0)
    return -1;
  // A new list of another name than the dataset's list is used up, as it
  // always was: its lines are in the dataset's list now.
  const std::string list = dataset_file_name(words[2], kListExtension);
  if (!reach_same_file(words[2], list)) remove_file(words[2]);
  return 0;
}

// sigprep -s|-s2 <source_folder> <file_selector> <destination_folder> <read_lines> <resample_index>
int run_resample_folder(const BuildConfig& config, int, char** words, LabelMode) {
  check_line_counts(words[5], words[6]);
  return resample_folder(config, words[2], words[3], words[4], c_atoi(words[5]), c_atoi(words[6]));
}

int run_resample_tree(const BuildConfig& config, int, char** words, LabelMode) {
  check_line_counts(words[5], words[6]);
  return resample_tree(config, words[2], words[3], words[4], c_atoi(words[5]), c_atoi(words[6]));
}

// "-r": words 5 and 6, when given, are counts by atoi; a missing one is the
// configured count as loaded.  The build settles what 0 or less means.
int run_folder_build(const BuildConfig& config, int word_count, char** words, LabelMode label_mode) {
  check_repeat_counts(word_count >= 6 ? words[5] : nullptr, word_count >= 7 ? words[6] : nullptr,
                      words[3]);
  const int file_repeat_count = word_count >= 6 ? c_atoi(words[5]) : config.file_repeat_count;
  const int block_repeat_count = word_count >= 7 ? c_atoi(words[6]) : config.block_repeat_count;
  DatasetWrite write;
  if (write.begin(words[4], true) != 0) return -1;
  BuildPlan plan(config, {});
  BuildResult result;
  LabelOutcome outcome;
  if (build_from_folder(plan.windowing(), words[2], words[3], words[4], file_repeat_count,
                        block_repeat_count, label_mode, &result, &write) < 0 ||
      plan.finish(write.staged(), 0, &outcome) != 0 ||
      describe_build(config, write.staged(), words[1], label_mode, result, outcome) != 0) {
    return -1;
  }
  return write.commit();
}

int run_search_list_build(const BuildConfig& config, int /*word_count*/, char** words,
                          LabelMode label_mode) {
  DatasetWrite write;
  if (write.begin(words[3], true) != 0) return -1;
  BuildPlan plan(config, {});
  BuildResult result;
  LabelOutcome outcome;
  if (build_from_search_list(plan.windowing(), words[2], words[3], label_mode, &result,
                             &write) < 0 ||
      plan.finish(write.staged(), 0, &outcome) != 0 ||
      describe_build(config, write.staged(), words[1], label_mode, result, outcome) != 0)
    return -1;
  return write.commit();
}

// Each row names the word count it takes; options given with another count
// are not recognised.
constexpr char kList[] = "<lst_file>";
constexpr char kSearch[] =
    "<search_dir> <file_selector> <lst_file> [<file_repeat_count> [<block_repeat_count>]]";
constexpr char kSearchList[] = "<search_list> <lst_file>";
constexpr char kAppend[] = "<lst_file> <org_lst_file>";
constexpr char kThin[] = "<src_dir> <file_selector> <dst_dir> <read_lines> <resample_index>";

const CommandEntry kCommands[] = {
    // clang-format off
    {3, "-l",   list_build_command,    LabelMode::kBoth,  kList},
    {3, "-l0",  list_build_command,    LabelMode::kOnly0, kList},
    {3, "-l1",  list_build_command,    LabelMode::kOnly1, kList},
    {3, "-y",   run_accept_y_option,   LabelMode::kBoth,  kList},
    {3, "-p",   run_print_index,       LabelMode::kBoth,  kList},
    {4, "-r2",  run_search_list_build, LabelMode::kBoth,  kSearchList},
    {4, "-r20", run_search_list_build, LabelMode::kOnly0, kSearchList},
    {4, "-r21", run_search_list_build, LabelMode::kOnly1, kSearchList},
    {4, "-a",   run_append,            LabelMode::kBoth,  kAppend},
    {4, "-a0",  run_append,            LabelMode::kOnly0, kAppend},
    {4, "-a1",  run_append,            LabelMode::kOnly1, kAppend},
    {5, "-r",   run_folder_build,      LabelMode::kBoth,  kSearch},
    {5, "-r0",  run_folder_build,      LabelMode::kOnly0, kSearch},
    {5, "-r1",  run_folder_build,      LabelMode::kOnly1, kSearch},
    {6, "-r",   run_folder_build,      LabelMode::kBoth,  kSearch},
    {6, "-r0",  run_folder_build,      LabelMode::kOnly0, kSearch},
    {6, "-r1",  run_folder_build,      LabelMode::kOnly1, kSearch},
    {7, "-r",   run_folder_build,      LabelMode::kBoth,  kSearch},
    {7, "-r0",  run_folder_build,      LabelMode::kOnly0, kSearch},
    {7, "-r1",  run_folder_build,      LabelMode::kOnly1, kSearch},
    {7, "-s",   run_resample_folder,   LabelMode::kBoth,  kThin},
    {7, "-s2",  run_resample_tree,     LabelMode::kBoth,  kThin},
    {0, nullptr, nullptr, LabelMode::kBoth, nullptr},  // end of table
    // clang-format on
};

// What each command does, one line each, for --help (the manual page says
// it in full).
constexpr const char* kCommandHelp[] = {
    "  -l, -l0, -l1     build the dataset of a list of recordings (0/1: only windows labelled 0/1)",
    "  -r, -r0, -r1     build a dataset from the files a folder search finds, and list them",
    "  -r2, -r20, -r21  build a dataset from every search of a search list",
    "  -a, -a0, -a1     append the recordings of a new list to a copy of an existing dataset",
    "  -y               kept for old scripts: prints the configuration echo only",
    "  -s, -s2          thin text files, keeping one line in <read_lines>: a folder, a whole tree",
    "  -p               print the index of a dataset",
    "  -h               print the usage block (exit status 1)",
    "  --help           print this help;  --version  print the version",
};

void print_help() {
  print_usage();
  std::fputs("Commands:\n", stdout);
  for (const char* line : kCommandHelp) std::printf("%s\n", line);
  std::fputs("\n", stdout);
  print_settings_help();
  std::fputs(
      "\nSettings are read from sigprep.cnf beside the executable, then in the working folder.\n"
      "The manual: doc/sigprep.1 in the source tree (man ./doc/sigprep.1), or man sigprep once "
      "installed.\n",
      stdout);
}

// Word counts at which an unrecognised option gets the usage block at once,
// without the empty line that precedes it after a failed command.
bool usage_at_once(int word_count) { return word_count == 3 || word_count == 4; }

// The commands that build a dataset (-l, -r, -r2, -a and their label
// variants) end with a summary on standard error.
bool builds_dataset(const CommandEntry& entry) {
  return entry.option[1] == 'l' || entry.option[1] == 'r' || entry.option[1] == 'a';
}

// True when `a` and `b` are equal once ASCII letters are folded to lower case.
bool same_but_case_of(const char* a, const char* b) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (lower(*a) != lower(*b)) return false;
  return *a == *b;
}

// A command line that matched no command, told on standard error before
// the usage block: the option it does not know, or the arguments a known
// option takes.  The program name alone and "-h" ask for the usage block
// and get it without a word.
void report_misuse(int word_count, char** words) {
  if (word_count < 2 || std::strcmp(words[1], "-h") == 0) return;
  OptionArguments expected{words[1], nullptr, 0, 0};
  const char* same_but_case = nullptr;
  for (const CommandEntry* entry = kCommands; entry->option != nullptr; ++entry) {
    if (std::strcmp(entry->option, words[1]) == 0) {
      const int arguments = entry->word_count - 2;
      if (expected.arguments == nullptr || arguments < expected.fewest) expected.fewest = arguments;
      if (expected.arguments == nullptr || arguments > expected.most) expected.most = arguments;
      expected.arguments = entry->arguments;
    } else if (same_but_case == nullptr && same_but_case_of(entry->option, words[1])) {
      same_but_case = entry->option;
    }
  }
  if (expected.arguments == nullptr) {
    report_unknown_option(words[1], same_but_case);
  } else {
    report_argument_count(expected, word_count - 2);
  }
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
  // A file-size limit is then an ordinary write error, told with its file.
  ignore_file_size_signal();
  // "--wait" before the option: a dataset another build holds is waited for.
  if (word_count >= 3 && std::strcmp(words[1], "--wait") == 0) {
    set_wait_for_dataset_lock(true);
    words[1] = words[0];
    ++words;
    --word_count;
  }
  // Asked for by name, the version and the help are all that is printed:
  // no configuration is read for them.
  if (word_count == 2 && std::strcmp(words[1], "--version") == 0) {
    std::printf("sigprep %s\n", tool_version());
    return checked_exit(0);
  }
  if (word_count == 2 && std::strcmp(words[1], "--help") == 0) {
    print_help();
    return checked_exit(0);
  }
  int result = -1;
  BuildConfig config;
  ThresholdLine threshold;
  load_config(config, &threshold);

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
    if (build) begin_build(config, threshold);
    // The core reports every failure by its result; what the standard
    // library may still throw (out of memory) fails the command here, told
    // on standard error.
    try {
      result = match->handler(config, word_count, words, match->label_mode);
    } catch (const std::exception& e) {
      report_error("command failed", "%s: %s", words[1], e.what());
      result = -1;
    }
    if (build) end_build();
  } else {
    report_misuse(word_count, words);
    if (usage_at_once(word_count)) {
      print_usage();
      return checked_exit(1);
    }
  }

  if (result >= 0) return checked_exit(0);
  // Scripts read the usage block after a failed command on standard
  // output, as they always did.  At a terminal those 25 lines would bury the
  // reason told on standard error: one line points to the help instead.
  if (is_terminal(stdout)) {
    inform("the usage of every command and setting: sigprep --help");
    return checked_exit(1);
  }
  std::fputs("\n", stdout);
  print_usage();
  return checked_exit(1);
}

}  // namespace sigprep

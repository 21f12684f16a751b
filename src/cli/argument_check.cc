#include "cli/argument_check.h"

#include "util/c_number.h"
#include "util/diagnostics.h"

namespace sigprep {

bool is_count(const char* word) {
  if (*word == '+' || *word == '-') ++word;
  if (*word == '\0') return false;
  for (; *word != '\0'; ++word)
    if (*word < '0' || *word > '9') return false;
  return true;
}

void check_count_fits(const char* name, const char* word) {
  if (!c_atoi_out_of_range(word)) return;
  warn("argument",
       "%s '%s' does not fit a whole number (-2147483648 to 2147483647) and is read as %d; give a "
       "count in that range",
       name, word, c_atoi(word));
}

void check_repeat_counts(const char* file_repeat_count, const char* block_repeat_count,
                         const char* selector) {
  const struct {
    const char* name;
    const char* word;
  } counts[] = {{"file_repeat_count", file_repeat_count},
                {"block_repeat_count", block_repeat_count}};
  for (const auto& count : counts) {
    if (count.word == nullptr) continue;
    if (is_count(count.word)) {
      check_count_fits(count.name, count.word);
      continue;
    }
    warn("argument",
         "%s '%s' is not a number and is read as 0 (the configured count is used); "
         "if the shell expanded an unquoted selector into file names, '%s' and "
         "the words after it are such names: quote the selector, as in \"*.csv\"",
         count.name, count.word, selector);
  }
}

void check_line_counts(const char* read_lines, const char* resample_index) {
  const struct {
    const char* name;
    const char* word;
  } counts[] = {{"read_lines", read_lines}, {"resample_index", resample_index}};
  for (const auto& count : counts) {
    if (is_count(count.word)) {
      check_count_fits(count.name, count.word);
      continue;
    }
    warn("argument", "%s '%s' is not a number and is read as 0; give a whole number", count.name,
         count.word);
  }
}

}  // namespace sigprep

// Warnings about command-line arguments that are read as numbers but are
// none, or are numbers too large to be read as written: the commands take
// them as atoi does (0 for a word, a wrapped int for a number beyond one), as
// they always have; these only tell the user on standard error.
#pragma once

namespace sigprep {

// True for an optional sign followed by decimal digits only.
bool is_count(const char* word);

// A count (`name`, as the usage calls it) that is a number too large for an
// int: atoi wraps it into another number, which is used.
void check_count_fits(const char* name, const char* word);

// -r: the repeat counts (nullptr when not given).  A word that is not a
// number is most often a file name the shell put there by expanding an
// unquoted selector (`selector` is the word taken for it).
void check_repeat_counts(const char* file_repeat_count, const char* block_repeat_count,
                         const char* selector);

// -s, -s2: the line counts.
void check_line_counts(const char* read_lines, const char* resample_index);

}  // namespace sigprep

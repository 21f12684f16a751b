// Warnings about configuration lines that do not set what their writer
// meant: an unknown key, "KEY=VALUE" or a tab in place of the blank, a value
// that is not a number, carries trailing text or is too large for its
// setting, a value out of range, a setting both configuration files set, a
// threshold judged against a WINDOW_SIZE other than the one used; and, when a
// build starts, a threshold no window can reach.  The lines themselves
// are applied as they always were; these only tell the user, on standard
// error, or into the ConfigSource's `problems` for a quiet reader.
#pragma once

#include <string>
#include <vector>

#include "config/build_config.h"

namespace sigprep {

struct Setting;

// The known setting nearest to `name` (upper case) by edit distance, or
// nullptr when none is close enough to be a likely misspelling.
const char* nearest_setting(const std::string& name);

// Warns about a line whose key token (`key`, upper-cased, line end possibly
// attached) is not a setting.  Blank lines pass silently.
void check_unknown_key(const ConfigSource& source, const char* key);

// Warns about the line that set `setting` to the value token `value` (line
// end attached) with `rest` after it (what follows the value token), once
// it has been applied to `config`: a number that is not one, does not fit
// or carries trailing text, a value out of range (what builds then do with
// it, or that a later line replaces it); a word that names no value (the
// setting keeps the value it had, which the warning names), text after the
// word; a CLASSES line that names no class or names one twice.
void check_setting_line(const ConfigSource& source, const Setting& setting, const char* value,
                        const char* rest, const BuildConfig& config);

// Once both configuration files are read, judges the YTRAIN_THRESHOLD line
// whose value `config` holds, if `source` set it, when its echo was marked
// (Invalid) for a threshold above the WINDOW_SIZE in force when it was read:
// above the final WINDOW_SIZE no window can be labelled 1; within it the
// threshold is used as it is, and the mark is explained.  A threshold of 0
// or less is told by its line; a final WINDOW_SIZE of 0 or less on its own.
void check_threshold_line(const ConfigSource& source, const BuildConfig& config);

// Warns, when a build starts, that no window can be labelled 1 because
// YTRAIN_THRESHOLD is more than WINDOW_SIZE: when the threshold is the
// default (`line` not set), or its line came before a smaller WINDOW_SIZE.
// A line marked when read is told by check_threshold_line, not again; a
// WINDOW_SIZE of 0 or less is told on its own.  With `problems`, the warning
// goes there instead of standard error.
void check_threshold_fits_window(const BuildConfig& config, const ThresholdLine& line,
                                 std::vector<std::string>* problems = nullptr);

// Warns about every setting that `later` sets again after `earlier` did:
// the later file's value is the one used.
void check_set_twice(const ConfigSource& earlier, const ConfigSource& later);

}  // namespace sigprep

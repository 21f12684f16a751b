// The settings that tune every dataset build (BuildConfig: each field's
// initializer is its default; settings.h describes each setting once), and
// the configuration files they come from: first the file beside the executable, then
// "sigprep.cnf" in the working folder, each line of which overrides what
// came before.  Each setting a file sets is echoed on standard output, marked
// "(Invalid)" when out of range; the value is stored all the same.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace sigprep {

// The THREADS setting when the configuration gives none (0 or less): the
// cores this process may run on, at most this many.  One thread writes, and
// writing takes longest: with more than four workers beside it builds were
// no faster, the extra threads only contending (README, performance).
inline constexpr int kMostDefaultThreads = 5;

// How a window is labelled by the events it meets (LABEL_RULE): threshold
// (its rows from the event's first on reach YTRAIN_THRESHOLD and it ends
// within the event), last (its last row lies in the event), any (one of its
// rows does), majority (more than half of its rows do).
enum class LabelRule { kThreshold, kLast, kAny, kMajority };
// What becomes of a window that shares rows with an event without meeting
// the rule (LABEL_PARTIAL): labelled 0 (keep) or left out (drop).
enum class LabelPartial { kKeep, kDrop };
// What a label is (LABELS): 1 for the first event of a recording (event), or
// the class id of the event a window meets (class).
enum class LabelKind { kEvent, kClass };
// The units of FILE_TYPE 3's channels (ACC_UNIT, GYRO_UNIT); rows are
// converted to g and deg/s, the units of the other layouts.
enum class AccUnit { kG, kMetresPerSecond2 };
enum class GyroUnit { kDegreesPerSecond, kRadiansPerSecond };
// What the windows of a recording with an event that meet no event become
// (FALL_TRIAL_REST): labelled 0 (none), left out (drop), or labelled with
// the class fall_trial_rest_class (class, LABELS class only).
enum class FallTrialRest { kNone, kDrop, kClass };


struct BuildConfig {
  int file_type = 1;  // 1: integer counts, 2: KFall decimal layout, 3: the COLUMNS map
  int window_size = 25;       // rows per window
  int window_shift = 1;       // rows between the starts of two windows
  int ytrain_threshold = 10;  // event rows a window needs for label 1
  float acc_scale_factor = 1.0f;
  float gyro_scale_factor = 1.0f;
  int file_repeat_count = 1;   // copies of every emitted window
  int block_repeat_count = 1;  // extra copies of a label-1 window
  // Threads that window and write a build: one writes, the others window
  // recordings beside it (the build's own thread only finds them); 1 does
  // all the work on the build's thread; 0 or less (the default) takes the
  // cores the process may run on, at most kMostDefaultThreads.
  int threads = 0;
  LabelRule label_rule = LabelRule::kThreshold;
  LabelPartial label_partial = LabelPartial::kKeep;
  LabelKind labels = LabelKind::kEvent;
  // CLASSES: the class names by id (id = position + 1); empty when not set.
  std::vector<std::string> classes{};
  // FILE_TYPE 3: the six channels (acc x, y, z, gyro x, y, z) by header
  // name or 0-based column index, and their units.
  std::vector<std::string> columns{};
  AccUnit acc_unit = AccUnit::kG;
  GyroUnit gyro_unit = GyroUnit::kDegreesPerSecond;
  FallTrialRest fall_trial_rest = FallTrialRest::kNone;
  std::string fall_trial_rest_class{};  // the NAME of "FALL_TRIAL_REST class NAME"
};

// WINDOW_SHIFT as windows are cut with it: 1 when the setting is 0 or less.
int window_shift_in_effect(const BuildConfig& config);

// The names the label settings take in configuration files and descriptions.
const char* label_rule_name(LabelRule rule);
const char* label_partial_name(LabelPartial partial);
const char* label_kind_name(LabelKind kind);
const char* fall_trial_rest_name(FallTrialRest rest);
const char* acc_unit_name(AccUnit unit);
const char* gyro_unit_name(GyroUnit unit);
// False (nothing set) for a word that names no value of the setting.
bool label_rule_of(const std::string& name, LabelRule* rule);
bool label_partial_of(const std::string& name, LabelPartial* partial);
bool label_kind_of(const std::string& name, LabelKind* kind);

// The names of a CLASSES value: cut at commas, blanks around each trimmed,
// empty ones left out.
std::vector<std::string> split_class_names(const std::string& text);

// Not a setting but what the configuration's lines said of one: whether a
// line set YTRAIN_THRESHOLD, and the WINDOW_SIZE in force when it did,
// against which that line was judged.  A build judges the threshold once
// more against the WINDOW_SIZE it uses.
struct ThresholdLine {
  bool set = false;
  int judged_against = 0;
};

// Sets the defaults, then applies the executable-side file and the
// working-folder "sigprep.cnf".  A file that cannot be read is passed over.
// `*threshold` receives what the files said of YTRAIN_THRESHOLD.
void load_config(BuildConfig& config, ThresholdLine* threshold);

// Where configuration lines come from, for the warnings about them: the file
// and the line being read, and the settings the file has set so far (name
// and line number).
struct ConfigSource {
  std::string path;
  int line_number = 0;
  std::vector<std::pair<std::string, int>> settings_set;
  // The file and line that set each setting last, over every file read in
  // order (filled by load_config before the lines are applied): a line that
  // a later one replaces does not decide what builds do, and its warning
  // says so.  Empty when unknown.
  std::map<std::string, std::pair<std::string, int>> last_set;
  // The file's last YTRAIN_THRESHOLD line, if any.
  ThresholdLine threshold;
  // A quiet reading (read_config_quietly): no echo on standard output, and
  // the warnings about the lines go into `problems` (when set) as text
  // instead of standard error.
  bool echo = true;
  std::vector<std::string>* problems = nullptr;
};

// Applies every line of one configuration file in order.  Returns -1 (nothing
// printed, nothing changed) when the file cannot be opened, else 0.  When
// `source` is given, lines that set nothing as the user meant (an unknown
// key, "KEY=VALUE", a value with trailing text, an out-of-range value) are
// warned about on standard error, naming `path` and the line.
int read_config_file(BuildConfig& config, const std::string& path, ConfigSource* source = nullptr);

// Applies one configuration line (as read, line end included) and prints its
// echo when it sets a setting (unless `source` says not to).  With
// `source`, warns as read_config_file does.
void apply_config_line(BuildConfig& config, char* line, ConfigSource* source = nullptr);

// The settings one configuration file gives, for a program that is not the
// build (a live stream): the defaults, then every line of `path` applied as
// a build applies it, with nothing printed at all.  What a build would warn
// about (the lines' warnings, a YTRAIN_THRESHOLD no window reaches) goes
// into `*problems` as text, one message each, for the caller to tell.  The
// file beside the executable is not read: the file alone says what it
// means.  Returns 0, or -1 (nothing read) when the file cannot be opened.
int read_config_quietly(const std::string& path, BuildConfig* config,
                        std::vector<std::string>* problems);

// The configuration file beside an executable: the extension of its file
// name replaced by "cnf", or ".cnf" appended when the name has no dot.
std::string config_path_beside(const std::string& executable_path);

}  // namespace sigprep

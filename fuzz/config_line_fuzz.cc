// Configuration lines of any shape: at most one setting changes per line, and
// a line that starts with '#' changes nothing.  The warnings about the line
// are formed too (into a string), and are whole lines of the tool's.
#include <cstdio>

#include <string>

#include "config/build_config.h"
#include "fuzz_input.h"
#include "util/diagnostics.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The echo lines are not under test here; keep the fuzzer's output readable.
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char> line = sigprep::fuzz::as_line(data, size);
  sigprep::BuildConfig config;
  const sigprep::BuildConfig before = config;
  std::string warnings;
  sigprep::capture_diagnostics(&warnings);
  sigprep::ConfigSource source;
  source.path = "fuzz.cnf";
  source.line_number = 1;
  sigprep::apply_config_line(config, line.data(), &source);
  sigprep::capture_diagnostics(nullptr);
  FUZZ_CHECK(warnings.empty() || (warnings.rfind("sigprep: warning: fuzz.cnf:1: ", 0) == 0 &&
                                  warnings.back() == '\n'));

  int changed = 0;
  changed += config.file_type != before.file_type;
  changed += config.window_size != before.window_size;
  changed += config.window_shift != before.window_shift;
  changed += config.ytrain_threshold != before.ytrain_threshold;
  changed += std::memcmp(&config.acc_scale_factor, &before.acc_scale_factor, 4) != 0;
  changed += std::memcmp(&config.gyro_scale_factor, &before.gyro_scale_factor, 4) != 0;
  changed += config.file_repeat_count != before.file_repeat_count;
  changed += config.block_repeat_count != before.block_repeat_count;
  changed += config.threads != before.threads;
  changed += config.label_rule != before.label_rule;
  changed += config.label_partial != before.label_partial;
  changed += config.labels != before.labels;
  changed += config.classes != before.classes;
  changed += config.fall_trial_rest != before.fall_trial_rest ||
             config.fall_trial_rest_class != before.fall_trial_rest_class;
  changed += config.columns != before.columns;
  changed += config.acc_unit != before.acc_unit;
  changed += config.gyro_unit != before.gyro_unit;
  // FALL_TRIAL_REST's name is one token, and only "class" has one.
  const std::string& rest = config.fall_trial_rest_class;
  FUZZ_CHECK(rest.find(' ') == std::string::npos && rest.find('\n') == std::string::npos);
  FUZZ_CHECK(rest.empty() || config.fall_trial_rest == sigprep::FallTrialRest::kClass);
  // CLASSES names only what a span file's class field can hold: no comma,
  // no blank at either end, none empty.
  for (const std::string& name : config.classes) {
    FUZZ_CHECK(!name.empty() && name.find(',') == std::string::npos);
    FUZZ_CHECK(name.front() != ' ' && name.back() != ' ');
  }
  FUZZ_CHECK(changed <= 1);
  if (size > 0 && data[0] == '#') FUZZ_CHECK(changed == 0);
  return 0;
}

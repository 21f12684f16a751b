// FALL_TRIAL_REST seen from outside: the labels and windows of a fall
// trial's rest in ytr and the index under none, drop and class NAME, next
// to an activity recording that it leaves alone; what the summary and the
// description say; the settings it refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/fault_support.h"
#include "support/run_binary.h"
#include "support/scratch_files.h"
#include "support/tool_output.h"

namespace sigprep::e2e {
namespace {

using Json = nlohmann::json;

// File type 1: rows numbered from 0.
std::string recording(int rows) {
  std::string text = "index,ax,ay,az,gx,gy,gz\n";
  for (int row = 0; row < rows; ++row) text += std::to_string(row) + ",1,2,3,4,5,6\n";
  return text;
}

std::vector<std::int32_t> labels_of(const std::string& ytr_path) {
  const std::string bytes = read_file(ytr_path);
  std::vector<std::int32_t> labels(bytes.size() / 4);
  if (!labels.empty()) std::memcpy(labels.data(), bytes.data(), labels.size() * 4);
  return labels;
}

// Standard error without its last line, the build summary (whose shape
// under these settings the shared helper does not know), and that line.
std::string before_summary(const std::string& err) {
  const std::size_t last = err.rfind('\n', err.size() >= 2 ? err.size() - 2 : 0);
  return last == std::string::npos ? std::string() : err.substr(0, last + 1);
}
std::string summary_of(const std::string& err) { return err.substr(before_summary(err).size()); }

// Windows of 4 rows every 2 rows, threshold 2: the fall trial (20 rows,
// event rows 8 to 11) gives 9 windows, those starting at rows 6 and 8
// labelled by the event; the activity recording (10 rows) 4 windows.
constexpr const char* kWindows = "WINDOW_SIZE 4\nWINDOW_SHIFT 2\nYTRAIN_THRESHOLD 2\n";

void write_trials(const ScratchFolder& dir) {
  write_file(dir / "rec/fall.csv", recording(20));
  write_file(dir / "rec/fall.csi", "S01,FALL,8,11\n");
  write_file(dir / "rec/walk.csv", recording(10));
  write_file(dir / "rec/walk.csi", "activity,WALK,0,end\n");
  write_file(dir / "set.lst", "rec/fall.csv\nrec/walk.csv\n");
}

TEST(FallTrialRestBuild, RestOfAFallTrialIsLabelledDroppedOrClassed) {
  const struct {
    const char* name;
    const char* settings;
    std::vector<std::int32_t> labels;
    const char* index;
    std::vector<std::string> classes;  // under LABELS class
    const char* recorded;              // the part's fall_trial_rest; nullptr: none
    std::int64_t dropped;
  } cases[] = {
      {"event, none", "", {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0},
       "rec/fall.csv,9,0,0\nrec/walk.csv,4,864,36\n", {}, nullptr, 0},
      // The fall trial keeps its event's windows; the index counts what
      // was written, so its windows are no longer one every shift.
      {"event, drop", "FALL_TRIAL_REST drop\n", {1, 1, 0, 0, 0, 0},
       "rec/fall.csv,2,0,0\nrec/walk.csv,4,192,8\n", {}, "drop", 7},
      {"class, none", "LABELS class\n", {0, 0, 0, 1, 1, 0, 0, 0, 0, 2, 2, 2, 2},
       "rec/fall.csv,9,0,0\nrec/walk.csv,4,864,36\n", {"FALL", "WALK"}, nullptr, 0},
      {"class, class REST", "LABELS class\nFALL_TRIAL_REST class REST\n",
       {2, 2, 2, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}, "rec/fall.csv,9,0,0\nrec/walk.csv,4,864,36\n",
       {"FALL", "REST", "WALK"}, "class REST", 0},
      {"class, drop", "LABELS class\nFALL_TRIAL_REST drop\n", {1, 1, 2, 2, 2, 2},
       "rec/fall.csv,2,0,0\nrec/walk.csv,4,192,8\n", {"FALL", "WALK"}, "drop", 7},
      // A window LABEL_PARTIAL drop leaves out (rows 10 to 13 share two
      // rows with the event but end after it) stays out, not classed.
      {"class REST and LABEL_PARTIAL drop",
       "LABELS class\nLABEL_PARTIAL drop\nFALL_TRIAL_REST class REST\n",
       {2, 2, 2, 1, 1, 2, 2, 2, 3, 3, 3, 3}, "rec/fall.csv,8,0,0\nrec/walk.csv,4,768,32\n",
       {"FALL", "REST", "WALK"}, "class REST", 1},
      // CLASSES fixes the rest's id too.
      {"CLASSES", "LABELS class\nCLASSES REST,FALL,WALK\nFALL_TRIAL_REST class REST\n",
       {1, 1, 1, 2, 2, 1, 1, 1, 1, 3, 3, 3, 3}, "rec/fall.csv,9,0,0\nrec/walk.csv,4,864,36\n",
       {"REST", "FALL", "WALK"}, "class REST", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    write_trials(dir);
    write_file(dir / "sigprep.cnf", std::string(kWindows) + c.settings);
    const RunResult r = run_in(dir.path(), {"-l", "set.lst"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(before_summary(r.err), "");
    EXPECT_EQ(labels_of(dir / "set.ytr"), c.labels);
    EXPECT_EQ(read_file(dir / "set.xyl"), c.index);
    EXPECT_EQ(read_file(dir / "set.xtr").size(), c.labels.size() * 4 * 24);
    const Json part = Json::parse(read_file(dir / "set.json"))["parts"][0];
    if (c.recorded != nullptr) {
      EXPECT_EQ(part.value("fall_trial_rest", ""), c.recorded);
    } else {
      EXPECT_FALSE(part.contains("fall_trial_rest"));
    }
    EXPECT_EQ(part.value("windows_dropped", std::int64_t{0}), c.dropped);
    if (!c.classes.empty()) {
      EXPECT_EQ(part["classes"].get<std::vector<std::string>>(), c.classes);
    }
    const std::string summary = summary_of(r.err);
    if (std::string(c.settings).find("FALL_TRIAL_REST drop") != std::string::npos) {
      EXPECT_NE(summary.find("; 7 windows left out as the rest of recordings with an event "
                             "(FALL_TRIAL_REST drop)\n"),
                std::string::npos)
          << summary;
    }
  }
}

// An append keeps the rest setting of the part it copies.
TEST(FallTrialRestBuild, AppendKeepsWhatEachPartUsed) {
  ScratchFolder dir;
  write_trials(dir);
  write_file(dir / "sigprep.cnf", std::string(kWindows) + "FALL_TRIAL_REST drop\n");
  ASSERT_EQ(run_in(dir.path(), {"-l", "set.lst"}).exit_status, 0);
  write_file(dir / "sigprep.cnf", kWindows);
  write_file(dir / "more.lst", "rec/walk.csv\n");
  const RunResult r = run_in(dir.path(), {"-a", "more.lst", "set.lst"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const Json parts = Json::parse(read_file(dir / "more.json"))["parts"];
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].value("fall_trial_rest", ""), "drop");
  EXPECT_FALSE(parts[1].contains("fall_trial_rest"));
}

// What cannot be applied is refused before a file is opened.
TEST(FallTrialRestBuild, SettingsThatCannotApplyAreRefused) {
  const struct {
    const char* settings;
    const char* told;
  } cases[] = {
      {"FALL_TRIAL_REST class REST\n",
       "sigprep: error: FALL_TRIAL_REST class REST labels windows with a class, which needs "
       "LABELS class; under event labels a window is 1 or 0: set LABELS class, or "
       "FALL_TRIAL_REST drop or none; set.lst is not built\n"},
      {"LABELS class\nFALL_TRIAL_REST class\n",
       "sigprep: warning: sigprep.cnf:5: FALL_TRIAL_REST class needs a class name after it "
       "('FALL_TRIAL_REST class NAME'); builds will be refused\n"
       "sigprep: error: FALL_TRIAL_REST class needs a class name: 'FALL_TRIAL_REST class NAME' "
       "in sigprep.cnf; set.lst is not built\n"},
      {"LABELS class\nCLASSES FALL,WALK\nFALL_TRIAL_REST class REST\n",
       "sigprep: error: FALL_TRIAL_REST class REST: CLASSES does not name it, so it would label "
       "no window; add it to CLASSES; set.lst is not built\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    ScratchFolder dir;
    write_trials(dir);
    write_file(dir / "sigprep.cnf", std::string(kWindows) + c.settings);
    const RunResult r = run_in(dir.path(), {"-l", "set.lst"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out.substr(r.out.size() - usage().size() - 1), "\n" + usage());
    EXPECT_EQ(before_summary(r.err), c.told);
    EXPECT_FALSE(file_exists(dir / "set.xtr"));
  }
}

// A build whose windows will pass 2 GB says so once, before its first
// recording; standard output is what it always is.  Here every window of
// the recording is labelled 1 and -r0 writes none of them, so the test
// writes nothing: the estimate counts every window cut.
TEST(OutputSize, LargeOutputIsToldBeforeTheBuild) {
  ScratchFolder dir;
  std::string rows;
  rows.reserve(150000 * 14);
  for (int i = 0; i < 150000; ++i) rows += std::to_string(i % 10) + ",1,2,3,4,5,6\n";
  write_file(dir / "rec/a.csv", rows);
  write_file(dir / "rec/a.csi", "x,x,0,end\n");
  write_file(dir / "sigprep.cnf", "WINDOW_SIZE 1000\n");
  write_file(dir / "list.txt", "rec,*.csv\n");
  for (const char* option : {"-r0", "-r20"}) {
    SCOPED_TRACE(option);
    const std::vector<std::string> args =
        std::string(option) == "-r0" ? std::vector<std::string>{option, "rec", "*.csv", "set.lst"}
                                     : std::vector<std::string>{option, "list.txt", "set.lst"};
    const RunResult r = run_in(dir.path(), args);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out.substr(r.out.rfind("sigprep :")), "sigprep : " + real_path(dir / "rec") +
                                                          "/a.csv (0, 149999) -> 0,0,0\n");
    EXPECT_EQ(without_summary(r.err),
              "sigprep: warning: this build will write up to about 3.6 GB of windows (149001 "
              "windows of 1000 rows at WINDOW_SHIFT 1, estimated from 1 recording of 2.1 MB); "
              "WINDOW_SHIFT 2 would write about 1.8 GB\n");
    EXPECT_EQ(read_file(dir / "set.xtr"), "");
  }
  // -l1 writes only label-1 windows (here, without a span file, none): not
  // told.
  write_file(dir / "set.lst", "rec/a.csv\n");
  std::remove((dir / "rec/a.csi").c_str());
  const RunResult r = run_in(dir.path(), {"-l1", "set.lst"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(without_summary(r.err), "");
}

}  // namespace
}  // namespace sigprep::e2e

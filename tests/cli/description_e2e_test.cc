// "<name>.json" seen from outside: written by every build and append that
// ends well, with the parts an append carries over, and by no build that
// fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/scratch_files.h"
#include "support/tool_output.h"

namespace sigprep::e2e {
namespace {

using Json = nlohmann::json;

// File type 1, 30 rows with the event at rows 0 to 26, and 26 rows without.
std::string recording(int rows) {
  // Each row holds the row number, ax rising by 8192 per row, az at a constant 8192 and the other
  // axes zero; row 2 reads "2,16384,0,8192,0,0,0".
  std::string text = "index,ax,ay,az,gx,gy,gz\n";
  for (int row = 0; row < rows; ++row) {
    text += std::to_string(row) + "," + std::to_string(8192 * row) + ",0,8192,0,0,0\n";
  }
  return text;
}

// a.csv gets an event file marking rows 0 to 26 and b.csv has none. Both are longer than the
// default WINDOW_SIZE of 25 the builds run with.
void write_recordings(const ScratchFolder& dir) {
  write_file(dir / "rec/a.csv", recording(30));
  write_file(dir / "rec/a.csi", "start,end,0,26\n");
  write_file(dir / "rec/b.csv", recording(26));
}

// Parsing without exceptions turns malformed text into a discarded value, which is not an object,
// so the callers' is_object and size checks report it instead of the test stopping on a throw.
Json read_json(const std::string& path) {
  return Json::parse(read_file(path), nullptr, /*allow_exceptions=*/false);
}

// Each window has one 4-byte label in the .ytr file, so its size divided by 4 is the window count;
// a 28-byte .ytr gives 7.
long long windows_of(const ScratchFolder& dir, const std::string& base) {
  return static_cast<long long>(read_file(dir / (base + ".ytr")).size() / 4);
}

struct BuildCase {
  const char* name;
  std::string config;
  std::vector<std::string> args;
  std::string base;  // the dataset's base name
  // The first_window and window_count fields depend on the run and are added to this after it.
  Json part;         // expected, first_window and window_count aside
  // Expected at the top level of the description, where a single part's settings also stand.
  int window_shift;
  int ytrain_threshold;
};

TEST(DescriptionE2E, EveryBuildDescribesItsDataset) {
  // The expected parts show how settings are recorded: WINDOW_SHIFT 0 as 1, GYRO_SCALE_FACTOR 0.1
  // as the double value of 0.1f, the -r0 counts 4 and 0 as file_repeat_count 4 and
  // block_repeat_count 1, and the option as both command and label_mode.
  const BuildCase cases[] = {
      {"list build, defaults",
       "",
       {"-l", "set.lst"},
       "set",
       {{"command", "-l"},
        {"label_mode", "both"},
        {"file_type", 1},
        {"acc_scale_factor", 1.0},
        {"gyro_scale_factor", 1.0},
        {"window_shift", 1},
        {"ytrain_threshold", 10},
        {"labels", "event"},
        {"label_rule", "threshold"},
        {"label_partial", "keep"},
        {"file_repeat_count", 1},
        {"block_repeat_count", 1}},
       1,
       10},
      {"label-1 list build with scale factors and counts",
       "ACC_SCALE_FACTOR 2.5\nGYRO_SCALE_FACTOR 0.1\nFILE_REPEAT_COUNT 2\nBLOCK_REPEAT_COUNT 3\n"
       "WINDOW_SHIFT 0\nYTRAIN_THRESHOLD 4\n",
       {"-l1", "set.lst"},
       "set",
       {{"command", "-l1"},
        {"label_mode", "only_1"},
        {"file_type", 1},
        {"acc_scale_factor", 2.5},
        {"gyro_scale_factor", static_cast<double>(0.1f)},
        {"window_shift", 1},  // 0 means 1
        {"ytrain_threshold", 4},
        {"labels", "event"},
        {"label_rule", "threshold"},
        {"label_partial", "keep"},
        {"file_repeat_count", 2},
        {"block_repeat_count", 3}},
       1,
       4},
      {"folder build with counts on the command line",
       "WINDOW_SHIFT 2\n",
       {"-r0", "rec", "*.csv", "out/found.lst", "4", "0"},
       "out/found",
       {{"command", "-r0"},
        {"label_mode", "only_0"},
        {"file_type", 1},
        {"acc_scale_factor", 1.0},
        {"gyro_scale_factor", 1.0},
        {"window_shift", 2},
        {"ytrain_threshold", 10},
        {"labels", "event"},
        {"label_rule", "threshold"},
        {"label_partial", "keep"},
        {"file_repeat_count", 4},
        {"block_repeat_count", 1}},
       2,
       10},
      {"search-list build",
       "BLOCK_REPEAT_COUNT 5\n",
       {"-r2", "searches.txt", "found.lst"},
       "found",
       {{"command", "-r2"},
        {"label_mode", "both"},
        {"file_type", 1},
        {"acc_scale_factor", 1.0},
        {"gyro_scale_factor", 1.0},
        {"window_shift", 1},
        {"ytrain_threshold", 10},
        {"labels", "event"},
        {"label_rule", "threshold"},
        {"label_partial", "keep"},
        {"file_repeat_count", 1},
        {"block_repeat_count", 5}},
       1,
       10},
  };
  for (const BuildCase& c : cases) {
    ScratchFolder dir;
    write_recordings(dir);
    // The list names a recording that does not exist; the build must still end with status 0 and
    // no error line.
    write_file(dir / "set.lst", "rec/a.csv\nrec/missing.csv\nrec/b.csv\n");
    write_file(dir / "searches.txt", "rec,*.csv\n");
    // The empty file makes the out folder, so the -r0 case can write out/found.lst there.
    write_file(dir / "out/keep", "");
    // An empty configuration leaves every setting at its default, which the first case expects.
    write_file(dir / "sigprep.cnf", c.config);

    const RunResult r = run_in(dir.path(), c.args);
    ASSERT_EQ(r.exit_status, 0) << c.name << "\n" << r.out;
    EXPECT_EQ(r.err.find("sigprep: error:"), std::string::npos) << c.name << ": " << r.err;
    // The dataset's files share the list's base name; for the -r0 case that is out/found, beside
    // out/found.lst.
    const Json j = read_json(dir / (c.base + ".json"));
    ASSERT_TRUE(j.is_object()) << c.name << ": " << read_file(dir / (c.base + ".json"));
    EXPECT_EQ(j["format"], "sigprep-dataset") << c.name;
    EXPECT_EQ(j["format_version"], 1) << c.name;
    EXPECT_EQ(j["tool_version"], SIGPREP_VERSION) << c.name;
    EXPECT_EQ(j["window_size"], 25) << c.name;
    EXPECT_EQ(j["window_shift"], c.window_shift) << c.name;
    EXPECT_EQ(j["ytrain_threshold"], c.ytrain_threshold) << c.name;
    ASSERT_EQ(j["parts"].size(), 1u) << c.name;
    Json expected = c.part;
    // A build's single part starts at window 0 and spans every window its .ytr holds, which must
    // be at least one.
    expected["first_window"] = 0;
    expected["window_count"] = windows_of(dir, c.base);
    EXPECT_GT(windows_of(dir, c.base), 0) << c.name;
    EXPECT_EQ(j["parts"][0], expected) << c.name;
    // No temporary description may be left once the build is done.
    EXPECT_FALSE(file_exists(dir / (c.base + ".json.tmp"))) << c.name;
  }
}

// The source of the appends: a folder build under a configuration of its own.
void build_source(const ScratchFolder& dir) {
  write_recordings(dir);
  // The source takes only a.csv under ACC_SCALE_FACTOR 4 and YTRAIN_THRESHOLD 5; the configuration
  // is then replaced with GYRO_SCALE_FACTOR 2 and BLOCK_REPEAT_COUNT 3, so the source part and the
  // append part record different settings.
  write_file(dir / "sigprep.cnf", "ACC_SCALE_FACTOR 4\nYTRAIN_THRESHOLD 5\n");
  ASSERT_EQ(run_in(dir.path(), {"-r", "rec", "a.csv", "old.lst"}).exit_status, 0);
  write_file(dir / "new.lst", "rec/b.csv,2\nrec/a.csv\n");
  write_file(dir / "sigprep.cnf", "GYRO_SCALE_FACTOR 2\nBLOCK_REPEAT_COUNT 3\n");
}

// The append copies the source's part unchanged and adds one for itself, placed after the source's
// windows.
TEST(DescriptionE2E, AppendCarriesTheSourcePartsOverAndAddsItsOwn) {
  ScratchFolder dir;
  build_source(dir);
  const std::string old_json = read_file(dir / "old.json");
  const long long old_windows = windows_of(dir, "old");

  const RunResult r = run_in(dir.path(), {"-a1", "new.lst", "old.lst"});
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(r.err.find("sigprep: error:"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(dir / "old.json"), old_json);  // the source is only read

  const Json old_part = Json::parse(old_json)["parts"][0];
  EXPECT_EQ(old_part["command"], "-r");
  EXPECT_EQ(old_part["acc_scale_factor"], 4.0);
  EXPECT_EQ(old_part["window_count"], old_windows);
  const Json j = read_json(dir / "new.json");
  ASSERT_EQ(j["parts"].size(), 2u) << j.dump(2);
  EXPECT_EQ(j["parts"][0], old_part);
  // The append's part starts where the source's windows end and counts only the windows it added:
  // with 6 source windows and 14 in all, first_window 6 and window_count 8. ACC_SCALE_FACTOR is 1
  // again because the append's configuration does not set it.
  const Json expected = {{"command", "-a1"},
                         {"label_mode", "only_1"},
                         {"file_type", 1},
                         {"acc_scale_factor", 1.0},
                         {"gyro_scale_factor", 2.0},
                         {"window_shift", 1},
                         {"ytrain_threshold", 10},
                         {"labels", "event"},
                         {"label_rule", "threshold"},
                         {"label_partial", "keep"},
                         {"file_repeat_count", 1},
                         {"block_repeat_count", 3},
                         {"first_window", old_windows},
                         {"window_count", windows_of(dir, "new") - old_windows}};
  EXPECT_EQ(j["parts"][1], expected);
  EXPECT_GT(windows_of(dir, "new"), old_windows);
  // The top level states a setting only where the parts agree: the source
  // was labelled with YTRAIN_THRESHOLD 5, the append with 10.
  EXPECT_EQ(j["ytrain_threshold"], nullptr);
  // Both parts were cut with the default shift 1 and share WINDOW_SIZE 25, so these are stated.
  EXPECT_EQ(j["window_shift"], 1);
  EXPECT_EQ(j["window_size"], 25);
}

TEST(DescriptionE2E, AppendToAnUndescribedDatasetMarksItsWindowsUnknown) {
  ScratchFolder dir;
  build_source(dir);
  // With the source's description gone, nothing records the settings its windows were made with.
  std::remove((dir / "old.json").c_str());
  const long long old_windows = windows_of(dir, "old");

  const RunResult r = run_in(dir.path(), {"-a", "new.lst", "old.lst"});
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_FALSE(file_exists(dir / "old.json"));
  const Json j = read_json(dir / "new.json");
  ASSERT_EQ(j["parts"].size(), 2u) << j.dump(2);
  // The source's part carries only the unknown flag and its window range.
  const Json unknown = {{"unknown", true}, {"first_window", 0}, {"window_count", old_windows}};
  EXPECT_EQ(j["parts"][0], unknown);
  EXPECT_EQ(j["parts"][1]["command"], "-a");
  EXPECT_EQ(j["parts"][1]["first_window"], old_windows);
  // Only the append's own part knows the settings.
  EXPECT_EQ(j["ytrain_threshold"], 10);
}

TEST(DescriptionE2E, FailedBuildsLeaveTheEarlierDescription) {
  struct FailCase {
    const char* name;
    std::vector<std::string> args;
    std::string base;
    bool files_touched;  // else the dataset's files, and so its description, stay
  };
  // Each case fails at a different step; files_touched marks the one that gets as far as writing
  // the dataset's files.
  const FailCase cases[] = {
      {"list that cannot be read", {"-l", "missing.lst"}, "missing", false},
      {"search list that cannot be read", {"-r2", "missing.txt", "set.lst"}, "set", false},
      {"folder build into a dataset that cannot be opened",
       {"-r", "rec", "*.csv", "set.lst"},
       "set",
       false},
      {"folder build that reads no recording", {"-r", "rec", "*.none", "set.lst"}, "set", false},
      {"folder build whose list cannot be written", {"-r", "rec", "*.csv", "set.lst"}, "set", true},
  };
  for (const FailCase& c : cases) {
    ScratchFolder dir;
    write_recordings(dir);
    // Any earlier description must survive byte for byte, so a short one is enough to compare
    // against.
    const std::string old_description = "{\"format\": \"sigprep-dataset\"}\n";
    write_file(dir / (c.base + ".json"), old_description);
    // Picked by the case's name, since FailCase has no flag for it.
    if (std::string(c.name).find("cannot be opened") != std::string::npos)
      write_file(dir / "set.xtr/keep", "");  // a folder in the way
    // Writes through a link to /dev/full fail with no space left on the device, so the build fails
    // when it writes the list.
    if (c.files_touched) std::filesystem::create_symlink("/dev/full", dir / "set.lst");
    const RunResult r = run_in(dir.path(), c.args);
    EXPECT_EQ(r.exit_status, 1) << c.name;
    // Nothing of a failed build is put in place: the earlier description
    // stays with the files it describes.
    EXPECT_EQ(read_file(dir / (c.base + ".json")), old_description) << c.name;
    // No temporary description may be left after a failure either.
    EXPECT_FALSE(file_exists(dir / (c.base + ".json.tmp"))) << c.name;
  }
}

TEST(DescriptionE2E, AppendRefusalsChangeNothing) {
  struct RefusalCase {
    const char* name;
    std::string config;  // replaces the append's configuration when not empty
    std::string source_json;
    std::vector<std::string> args;
    std::string out_words;  // standard output holds them
    std::string err_words;  // standard error holds them
  };
  // The first case names the target by its .xyl, which shares old.lst's base name, so both stand
  // for the same dataset. The third gives parts as a number.
  const RefusalCase cases[] = {
      {"same dataset", "", "", {"-a", "old.xyl", "old.lst"}, "name the same dataset", ""},
      {"other window_size", "WINDOW_SIZE 20\n", "",
       {"-a", "new.lst", "old.lst"},
       "sigprep : old.xtr, not windows of 20 rows.\n", "not windows of WINDOW_SIZE 20 rows"},
      {"source description damaged", "", "{\"format\": \"sigprep-dataset\", \"parts\": 3}",
       {"-a", "new.lst", "old.lst"}, "", "old.json: not a dataset description"},
  };
  for (const RefusalCase& c : cases) {
    ScratchFolder dir;
    build_source(dir);
    // The configuration and description change after the source was built, so the source's files
    // stay whole and only what the append checks differs.
    if (!c.config.empty()) write_file(dir / "sigprep.cnf", c.config);
    if (!c.source_json.empty()) write_file(dir / "old.json", c.source_json);
    // Snapshots of the source: a refusal must leave both exactly as they were.
    const std::string old_json = read_file(dir / "old.json");
    const std::string old_xtr = read_file(dir / "old.xtr");

    const RunResult r = run_in(dir.path(), c.args);
    EXPECT_EQ(r.exit_status, 1) << c.name;
    // An empty expected text is found at position 0, so a case with nothing to say for a stream
    // passes that check.
    EXPECT_NE(r.out.find(c.out_words), std::string::npos) << c.name << ": " << r.out;
    EXPECT_NE(r.err.find(c.err_words), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(read_file(dir / "old.json"), old_json) << c.name;
    EXPECT_EQ(read_file(dir / "old.xtr"), old_xtr) << c.name;
    EXPECT_FALSE(file_exists(dir / "new.json")) << c.name;
    EXPECT_FALSE(file_exists(dir / "new.xtr")) << c.name;
    EXPECT_TRUE(file_exists(dir / "new.lst")) << c.name;  // not moved aside
  }
}

// Without old.json only the file sizes can show the window size: old.xtr does not hold windows of
// 5 rows, so the append is refused and the message goes to standard output.
TEST(DescriptionE2E, UndescribedSourceOfAnotherWindowSizeIsRefused) {
  ScratchFolder dir;
  build_source(dir);
  std::remove((dir / "old.json").c_str());
  write_file(dir / "sigprep.cnf", "WINDOW_SIZE 5\n");
  const RunResult r = run_in(dir.path(), {"-a", "new.lst", "old.lst"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.out.find("sigprep : old.xtr, not windows of 5 rows.\n"), std::string::npos) << r.out;
  EXPECT_FALSE(file_exists(dir / "new.xtr"));
}

// A source without windows fits WINDOW_SIZE by its file sizes whatever it
// is; its description still tells the size it was built with.
TEST(DescriptionE2E, SourceWithoutWindowsOfAnotherWindowSizeIsRefusedByItsDescription) {
  ScratchFolder dir;
  write_recordings(dir);
  write_file(dir / "sigprep.cnf", "WINDOW_SIZE 40\n");  // longer than every recording
  write_file(dir / "old.lst", "rec/a.csv\n");
  ASSERT_EQ(run_in(dir.path(), {"-l", "old.lst"}).exit_status, 0);
  // The empty .ytr confirms no window was cut, leaving the description as the only record of the
  // size 40.
  ASSERT_EQ(read_file(dir / "old.ytr"), "");
  ASSERT_EQ(read_json(dir / "old.json")["window_size"], 40);
  // The empty configuration puts the append at the default WINDOW_SIZE 25.
  write_file(dir / "sigprep.cnf", "");
  write_file(dir / "new.lst", "rec/b.csv\n");

  RunResult r = run_in(dir.path(), {"-a", "new.lst", "old.lst"});
  EXPECT_EQ(r.exit_status, 1);
  // On this refusal standard output holds a blank line and then the usage text.
  EXPECT_EQ(r.out, std::string("\n") + usage());
  EXPECT_EQ(without_summary(r.err),
            "sigprep: error: old.json describes windows of 40 rows, not of WINDOW_SIZE 25; append "
            "with WINDOW_SIZE 40, the size the dataset was built with; nothing was moved or "
            "copied\n");
  // Nothing of the target is moved or written, as the message says.
  EXPECT_EQ(read_file(dir / "new.lst"), "rec/b.csv\n");
  EXPECT_FALSE(file_exists(dir / "new.xtr"));
  EXPECT_FALSE(file_exists(dir / "new.json"));

  // Under the size it was built with, the append goes ahead.
  write_file(dir / "sigprep.cnf", "WINDOW_SIZE 40\n");
  r = run_in(dir.path(), {"-a", "new.lst", "old.lst"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_json(dir / "new.json")["window_size"], 40);

  // Without a description nothing shows the size: the append goes ahead.
  std::remove((dir / "old.json").c_str());
  write_file(dir / "sigprep.cnf", "");
  write_file(dir / "other.lst", "rec/b.csv\n");
  r = run_in(dir.path(), {"-a", "other.lst", "old.lst"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  // The new description takes the append's window size, 25, since the source no longer records
  // one.
  EXPECT_EQ(read_json(dir / "other.json")["window_size"], 25);
}

// An append under another WINDOW_SHIFT or YTRAIN_THRESHOLD is told on
// standard error, and the top level of the description states null for a
// setting its parts differ in; standard output is as without it.
TEST(DescriptionE2E, AppendUnderOtherSettingsIsToldAndTheTopLevelStatesNull) {
  // Each case sets the append's configuration and says which of the two settings must then differ
  // from the source's defaults 1 and 10.
  struct Case {
    const char* name;
    const char* config;  // of the append; the source is built with the defaults
    bool shift_differs;
    bool threshold_differs;
  } const cases[] = {
      {"same settings", "", false, false},
      {"WINDOW_SHIFT 0 works as 1", "WINDOW_SHIFT 0\n", false, false},
      {"other shift", "WINDOW_SHIFT 5\n", true, false},
      {"other threshold", "YTRAIN_THRESHOLD 20\n", false, true},
      {"both", "WINDOW_SHIFT 5\nYTRAIN_THRESHOLD 20\n", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    write_recordings(dir);
    write_file(dir / "old.lst", "rec/a.csv\n");
    ASSERT_EQ(run_in(dir.path(), {"-l", "old.lst"}).exit_status, 0);
    write_file(dir / "new.lst", "rec/b.csv\n");
    write_file(dir / "sigprep.cnf", c.config);
    const RunResult r = run_in(dir.path(), {"-a", "new.lst", "old.lst"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::string err = without_summary(r.err);
    // Each notice must appear exactly when its setting differs, so the WINDOW_SHIFT 0 case must
    // say nothing about the shift.
    EXPECT_EQ(err.find("old.json: windows of the dataset were cut with WINDOW_SHIFT 1, this "
                       "append cuts its own with 5") != std::string::npos,
              c.shift_differs)
        << err;
    EXPECT_EQ(err.find("old.json: windows of the dataset were labelled with YTRAIN_THRESHOLD 10, "
                       "this append labels its own with 20") != std::string::npos,
              c.threshold_differs)
        << err;
    // Standard output holds the summary lines alone, whatever was told.
    for (std::size_t at = 0; at < r.out.size(); at = r.out.find('\n', at) + 1)
      EXPECT_TRUE(r.out.compare(at, 10, "sigprep : ") == 0 || r.out.compare(at, 3, "  +") == 0)
          << r.out.substr(at);
    const Json j = read_json(dir / "new.json");
    ASSERT_EQ(j["parts"].size(), 2u);
    // The top level states a setting only where both parts agree, while the append's part records
    // its own value, with WINDOW_SHIFT 0 recorded as 1.
    EXPECT_EQ(j["window_shift"], c.shift_differs ? Json(nullptr) : Json(1));
    EXPECT_EQ(j["ytrain_threshold"], c.threshold_differs ? Json(nullptr) : Json(10));
    EXPECT_EQ(j["parts"][1]["window_shift"], c.shift_differs ? 5 : 1);
    EXPECT_EQ(j["parts"][1]["ytrain_threshold"], c.threshold_differs ? 20 : 10);
  }
}

// A build under a WINDOW_SIZE that holds no window makes an empty dataset
// whose description every later append accepts, under any window size, as
// an empty dataset was always appended to.
TEST(DescriptionE2E, DatasetBuiltWithoutAWindowSizeAppendsAsAnEmptyOne) {
  // Sizes 0 and -3 both leave no window; each resulting dataset is then appended to under the
  // default size and under WINDOW_SIZE 0.
  for (const char* size : {"0", "-3"}) {
    for (const char* append_size : {"", "WINDOW_SIZE 0\n"}) {
      SCOPED_TRACE(std::string(size) + " then " + append_size);
      ScratchFolder dir;
      write_recordings(dir);
      write_file(dir / "sigprep.cnf", std::string("WINDOW_SIZE ") + size + "\n");
      write_file(dir / "old.lst", "rec/a.csv\n");
      ASSERT_EQ(run_in(dir.path(), {"-l", "old.lst"}).exit_status, 0);
      ASSERT_EQ(read_file(dir / "old.xtr"), "");
      // The description keeps the configured size as given, negative included; std::atoi turns
      // "-3" into -3 for the comparison.
      EXPECT_EQ(read_json(dir / "old.json")["window_size"], std::atoi(size));

      write_file(dir / "sigprep.cnf", append_size);
      write_file(dir / "new.lst", "rec/b.csv\n");
      const RunResult r = run_in(dir.path(), {"-a", "new.lst", "old.lst"});
      EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
      EXPECT_TRUE(file_exists(dir / "new.json"));
      // And what it wrote reads back: a third append onto it goes ahead too.
      write_file(dir / "third.lst", "rec/b.csv\n");
      // The appended dataset's own description must be readable as a source in turn.
      EXPECT_EQ(run_in(dir.path(), {"-a", "third.lst", "new.lst"}).exit_status, 0);
    }
  }
}

}  // namespace
}  // namespace sigprep::e2e

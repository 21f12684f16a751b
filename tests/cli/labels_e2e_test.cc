// Label rules, LABEL_PARTIAL drop and class labels seen from outside: the
// labels in ytr of real builds, checked window by window against a count
// made here row by row; the class ids (CLASSES, sorted, across an append);
// what the description records; what standard error tells.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/scratch_files.h"

namespace sigprep::e2e {
namespace {

using Json = nlohmann::json;

constexpr int kWindow = 10;

// File type 1: rows numbered from 0.
std::string recording(int rows) {
  std::string text = "index,ax,ay,az,gx,gy,gz\n";
  for (int row = 0; row < rows; ++row) text += std::to_string(row) + ",1,2,3,4,5,6\n";
  return text;
}

// Standard error without its last line, the build summary (whose shape
// under these settings the shared helper does not know).
std::string before_summary(const std::string& err) {
  const std::size_t last = err.rfind('\n', err.size() >= 2 ? err.size() - 2 : 0);
  return last == std::string::npos ? std::string() : err.substr(0, last + 1);
}

std::vector<std::int32_t> labels_of(const std::string& ytr_path) {
  const std::string bytes = read_file(ytr_path);
  std::vector<std::int32_t> labels(bytes.size() / 4);
  if (!labels.empty()) std::memcpy(labels.data(), bytes.data(), labels.size() * 4);
  return labels;
}

// An event as written in a span file: class name, rows (end -1: "end").
struct Event {
  std::string name;
  int start, end;
  bool activity = false;
};

struct Recording {
  std::string file;  // name in the folder; the walk takes them sorted
  int rows;
  std::vector<Event> events;
};

std::string span_file(const std::vector<Event>& events) {
  std::string text = "# subject,class,first,last\n";
  for (const Event& e : events) {
    text += std::string(e.activity ? "activity" : "S01") + ", " + e.name + " ," +
            std::to_string(e.start) + "," +
            (e.end < 0 ? std::string("end") : std::to_string(e.end)) + "\n";
  }
  return text;
}

void write_recordings(const ScratchFolder& dir, const std::vector<Recording>& recordings) {
  for (const Recording& r : recordings) {
    write_file(dir / ("rec/" + r.file + ".csv"), recording(r.rows));
    if (!r.events.empty()) write_file(dir / ("rec/" + r.file + ".csi"), span_file(r.events));
  }
}

// Whether a window first..last meets an event, from the rules' words.
bool meets(const std::string& rule, int first, int last, int start, int end, int threshold) {
  int in_event = 0, from_start = 0;
  for (int row = first; row <= last; ++row) {
    in_event += row >= start && row <= end;
    from_start += row >= start;
  }
  if (rule == "last") return last >= start && last <= end;
  if (rule == "any") return in_event > 0;
  if (rule == "majority") return 2 * in_event > last - first + 1;
  return last <= end && from_start >= threshold;  // threshold
}

// The labels a build writes, window by window, counted row by row: every
// span line (class) or the first non-activity one (event); a window takes the
// id of the event it meets sharing most rows, the later on a tie.  -2 marks
// a window LABEL_PARTIAL drop leaves out.
std::vector<std::int32_t> expected_labels(const std::vector<Recording>& recordings,
                                          const std::string& rule, bool classes, bool drop,
                                          const std::map<std::string, int>& ids,
                                          int threshold = 10) {
  std::vector<std::int32_t> labels;
  for (const Recording& r : recordings) {
    for (int first = 0; first + kWindow <= r.rows; ++first) {
      const int last = first + kWindow - 1;
      std::int32_t label = 0;
      int most = -1;
      bool shares = false;
      for (const Event& e : r.events) {
        if (!classes && e.activity) continue;
        const int end = e.end < 0 ? r.rows - 1 : e.end;
        int shared = 0;
        for (int row = first; row <= last; ++row) shared += row >= e.start && row <= end;
        const auto id = ids.find(e.name);
        const int event_label = classes ? (id == ids.end() ? 0 : id->second) : 1;
        if (event_label == 0) continue;
        shares = shares || shared > 0;
        if (meets(rule, first, last, e.start, end, threshold) && shared >= most) {
          most = shared;
          label = event_label;
        }
        if (!classes) break;  // an event build reads the first event only
      }
      if (label == 0 && shares && drop) continue;
      labels.push_back(label);
    }
  }
  return labels;
}

// Three recordings: a fall with an alert phase before it that overlaps it,
// an activity without an event, one with an event at its very start and
// one running to its end.
const std::vector<Recording> kRecordings = {
    {"a", 60, {{"FALL", 30, 41}, {"ALERT", 18, 33}}},
    {"b", 40, {{"D01", 0, -1, true}}},
    {"c", 50, {{"T20", 0, 12}, {"FALL", 38, -1}}},
};

struct RuleCase {
  const char* name;
  std::string config;
  std::string rule;
  bool classes;
  bool drop;
};

TEST(LabelsE2E, EveryWindowOfEveryRuleAndKindMatchesARowByRowCount) {
  const RuleCase cases[] = {
      {"event, threshold (the default)", "", "threshold", false, false},
      {"event, last", "LABEL_RULE last\n", "last", false, false},
      {"event, any, drop", "LABEL_RULE any\nLABEL_PARTIAL drop\n", "any", false, true},
      {"event, majority", "LABEL_RULE majority\n", "majority", false, false},
      {"event, threshold, drop", "LABEL_PARTIAL drop\n", "threshold", false, true},
      {"class, threshold", "LABELS class\n", "threshold", true, false},
      {"class, last", "LABELS class\nLABEL_RULE last\n", "last", true, false},
      {"class, any", "LABELS class\nLABEL_RULE any\n", "any", true, false},
      {"class, majority, drop", "LABELS class\nLABEL_RULE majority\nLABEL_PARTIAL drop\n",
       "majority", true, true},
  };
  // Sorted names of all span files.
  const std::map<std::string, int> ids = {{"ALERT", 1}, {"D01", 2}, {"FALL", 3}, {"T20", 4}};
  for (const RuleCase& c : cases) {
    ScratchFolder dir;
    write_recordings(dir, kRecordings);
    write_file(dir / "sigprep.cnf", "WINDOW_SIZE 10\nTHREADS 3\n" + c.config);
    const RunResult r = run_in(dir.path(), {"-r", "rec", "*.csv", "set.lst"});
    ASSERT_EQ(r.exit_status, 0) << c.name << "\n" << r.out << r.err;
    const std::vector<std::int32_t> want =
        expected_labels(kRecordings, c.rule, c.classes, c.drop, ids);
    EXPECT_EQ(labels_of(dir / "set.ytr"), want) << c.name;
    // xtr holds as many windows as ytr labels.
    EXPECT_EQ(read_file(dir / "set.xtr").size(), want.size() * kWindow * 24) << c.name;

    const Json j = Json::parse(read_file(dir / "set.json"), nullptr, false);
    ASSERT_TRUE(j.is_object()) << c.name;
    const Json& part = j["parts"][0];
    EXPECT_EQ(part["labels"], c.classes ? "class" : "event") << c.name;
    EXPECT_EQ(part["label_rule"], c.rule) << c.name;
    EXPECT_EQ(part["label_partial"], c.drop ? "drop" : "keep") << c.name;
    if (c.classes) {
      const Json names = {"ALERT", "D01", "FALL", "T20"};
      EXPECT_EQ(part["classes"], names) << c.name;
      EXPECT_EQ(j["classes"], names) << c.name;
    } else {
      EXPECT_FALSE(part.contains("classes")) << c.name;
      EXPECT_FALSE(j.contains("classes")) << c.name;
    }
    // Dropped windows: every window the keep build would have written, less
    // those written; told in the summary and the description.
    const long long dropped = static_cast<long long>(
        expected_labels(kRecordings, c.rule, c.classes, false, ids).size() - want.size());
    if (c.drop) {
      // Under "any" a window that shares a row meets the rule: none is left out.
      if (c.rule != "any") {
        EXPECT_GT(dropped, 0) << c.name;
      }
      if (dropped > 0) {
        EXPECT_EQ(part["windows_dropped"], dropped) << c.name;
      } else {
        EXPECT_FALSE(part.contains("windows_dropped")) << c.name;
      }
      EXPECT_NE(r.err.find("; " + std::to_string(dropped) +
                           " windows left out for sharing rows with an event without meeting "
                           "the label rule (LABEL_PARTIAL drop)"),
                std::string::npos)
          << c.name << ": " << r.err;
    } else {
      EXPECT_FALSE(part.contains("windows_dropped")) << c.name;
      EXPECT_EQ(r.err.find("LABEL_PARTIAL"), std::string::npos) << c.name << ": " << r.err;
    }
    // The summary line on standard output tells the first span, "end" as its row.
    const char* first_span = c.classes ? "b.csv (0, 39) ->" : "c.csv (0, 12) ->";
    EXPECT_NE(r.out.find(first_span), std::string::npos) << c.name << "\n" << r.out;
  }
}

TEST(LabelsE2E, ClassesFixesTheIdsAndTellsWhatItLacks) {
  ScratchFolder dir;
  std::vector<Recording> recordings = kRecordings;
  recordings[0].events.push_back({"", 50, 55});  // no class: labels nothing
  write_recordings(dir, recordings);
  write_file(dir / "sigprep.cnf",
             "WINDOW_SIZE 10\nLABELS class\nLABEL_RULE any\nCLASSES FALL, T20,ALERT\n");
  const RunResult r = run_in(dir.path(), {"-r", "rec", "*.csv", "set.lst"});
  ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("  +classes : FALL,T20,ALERT\n"), std::string::npos) << r.out;
  const std::map<std::string, int> ids = {{"FALL", 1}, {"T20", 2}, {"ALERT", 3}};
  EXPECT_EQ(labels_of(dir / "set.ytr"), expected_labels(recordings, "any", true, false, ids));
  const Json j = Json::parse(read_file(dir / "set.json"));
  EXPECT_EQ(j["classes"], Json({"FALL", "T20", "ALERT"}));
  EXPECT_EQ(before_summary(r.err),
            "sigprep: warning: " + (dir / "rec/a.csi") +
                ": 1 span line with an empty class field (field 1) labels no window; name the "
                "event's class there\n"
                "sigprep: warning: " +
                (dir / "rec/b.csi") +
                ": class 'D01' is not in CLASSES (1 span line of classes it lacks); such events "
                "label no window: add the class to CLASSES to label them\n");
  EXPECT_NE(r.err.find("labelled with a class)"), std::string::npos) << r.err;
}

TEST(LabelsE2E, AnAppendKeepsTheOldIdsAndNumbersNewNamesAfterThem) {
  ScratchFolder dir;
  write_recordings(dir, kRecordings);
  write_file(dir / "rec2/d.csv", recording(30));
  write_file(dir / "rec2/d.csi", "S02,BUMP,5,20\nS02,ALERT,0,3\nS02,APPLE,25,end\n");
  write_file(dir / "sigprep.cnf", "WINDOW_SIZE 10\nLABELS class\nLABEL_RULE last\n");
  ASSERT_EQ(run_in(dir.path(), {"-r", "rec", "*.csv", "old.lst"}).exit_status, 0);
  const std::vector<std::int32_t> old_labels = labels_of(dir / "old.ytr");
  write_file(dir / "new.lst", "rec2/d.csv\n");
  const RunResult r = run_in(dir.path(), {"-a1", "new.lst", "old.lst"});
  ASSERT_EQ(r.exit_status, 0) << r.out << r.err;

  // Old: ALERT 1, D01 2, FALL 3, T20 4; new names sorted after them.
  const std::map<std::string, int> ids = {{"ALERT", 1}, {"D01", 2},   {"FALL", 3},
                                          {"T20", 4},   {"APPLE", 5}, {"BUMP", 6}};
  std::vector<std::int32_t> want = old_labels;
  // -a1: every label but 0.
  for (std::int32_t label :
       expected_labels({{"d", 30, {{"BUMP", 5, 20}, {"ALERT", 0, 3}, {"APPLE", 25, -1}}}}, "last",
                       true, false, ids))
    if (label != 0) want.push_back(label);
  EXPECT_EQ(labels_of(dir / "new.ytr"), want);
  const Json j = Json::parse(read_file(dir / "new.json"));
  const Json all = {"ALERT", "D01", "FALL", "T20", "APPLE", "BUMP"};
  EXPECT_EQ(j["classes"], all);
  EXPECT_EQ(j["parts"][0]["classes"], Json({"ALERT", "D01", "FALL", "T20"}));
  EXPECT_EQ(j["parts"][1]["classes"], all);
  EXPECT_EQ(j["parts"][1]["label_mode"], "only_1");
}

TEST(LabelsE2E, LabelModesUnderClassSelectLabelZeroOrEveryOther) {
  for (const char* option : {"-r0", "-r1"}) {
    ScratchFolder dir;
    write_recordings(dir, kRecordings);
    write_file(dir / "sigprep.cnf", "WINDOW_SIZE 10\nLABELS class\nLABEL_RULE majority\n");
    ASSERT_EQ(run_in(dir.path(), {option, "rec", "*.csv", "set.lst", "1", "2"}).exit_status, 0);
    const std::map<std::string, int> ids = {{"ALERT", 1}, {"D01", 2}, {"FALL", 3}, {"T20", 4}};
    std::vector<std::int32_t> want;
    for (std::int32_t label : expected_labels(kRecordings, "majority", true, false, ids)) {
      if ((label == 0) != (option[2] == '0')) continue;
      // BLOCK_REPEAT_COUNT copies every label but 0.
      want.insert(want.end(), label == 0 ? 1 : 2, label);
    }
    EXPECT_EQ(labels_of(dir / "set.ytr"), want) << option;
  }
}

TEST(LabelsE2E, UnknownLabelSettingsAreToldAndTheBuildKeepsTheDefault) {
  ScratchFolder dir;
  write_recordings(dir, kRecordings);
  write_file(dir / "sigprep.cnf",
             "WINDOW_SIZE 10\nLABEL_RULE mostly\nLABELS classes\nLABEL_PARTIAL Drop extra\n"
             "CLASSES ,\n");
  const RunResult r = run_in(dir.path(), {"-r", "rec", "*.csv", "set.lst"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.out.find("  +label_rule : mostly (Invalid)\n  +labels : classes (Invalid)\n"
                       "  +label_partial : drop\n  +classes :  (Invalid)\n"),
            std::string::npos)
      << r.out;
  const std::string cnf = "sigprep.cnf";
  EXPECT_EQ(before_summary(r.err),
            "sigprep: warning: " + cnf +
                ":2: LABEL_RULE 'mostly' is no value of it (valid: threshold, last, any or "
                "majority); the line is ignored and LABEL_RULE stays threshold\n"
                "sigprep: warning: " +
                cnf +
                ":3: LABELS 'classes' is no value of it (valid: event or class); the line is "
                "ignored and LABELS stays event\n"
                "sigprep: warning: " +
                cnf + ":4: text after the LABEL_PARTIAL value is ignored: 'extra'\n" +
                "sigprep: warning: " + cnf +
                ":5: CLASSES names no class; a class build numbers the classes of its span "
                "files in sorted order\n");
  // Event labels by today's rule, windows that share rows without it left out.
  EXPECT_EQ(labels_of(dir / "set.ytr"), expected_labels(kRecordings, "threshold", false, true, {}));
}

}  // namespace
}  // namespace sigprep::e2e

// Readers check a dataset against the record its description keeps (file
// sizes, windows, recordings): -p and an append's source refuse files that
// do not match it, naming what is wrong; a dataset written before the
// record existed is read as before, with a warning.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/fault_support.h"
#include "support/run_binary.h"
#include "support/scratch_files.h"

namespace sigprep::e2e {
namespace {

namespace fs = std::filesystem;

// Builds old from a.csv and b.csv under WINDOW_SIZE 3 with -l, so every case starts from a whole
// dataset, and leaves new.lst naming c.csv unbuilt as the target of the appends.
void build_source(const ScratchFolder& dir) {
  write_file(dir / "sigprep.cnf", "WINDOW_SIZE 3\n");
  write_file(dir / "d/a.csv", small_recording(1, 6));
  write_file(dir / "d/b.csv", small_recording(20, 5));
  write_file(dir / "d/c.csv", small_recording(40, 4));
  write_file(dir / "old.lst", "d/a.csv\nd/b.csv\n");
  ASSERT_EQ(run_in(dir.path(), {"-l", "old.lst"}).exit_status, 0);
  write_file(dir / "new.lst", "d/c.csv\n");
}

// Drops the last bytes of text; the cases use it to shorten a file by whole records, so 72 bytes
// off a 504-byte old.xtr leaves the 432 the message names.
std::string cut(const std::string& text, std::size_t bytes) {
  return text.substr(0, text.size() - bytes);
}

// Only the first match is replaced. A missing match is a nonfatal failure naming the text sought,
// and the text comes back unchanged, so the damage step writes the file back as it was.
std::string replace_once(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Each case damages a freshly built source in one way and gives the text that must follow
// "sigprep: error: "; both -p and an append reading that source must refuse with it.
TEST(DatasetVerify, DamagedDatasetIsRefusedByEveryReader) {
  struct Case {
    const char* name;
    std::function<void(const ScratchFolder&)> damage;
    std::string told;
  } const cases[] = {
      {"xtr one window short",
       [](const ScratchFolder& d) { write_file(d / "old.xtr", cut(read_file(d / "old.xtr"), 72)); },
       "old.xtr holds 432 bytes, but old.json records 504"},
      {"ytr one label short",
       [](const ScratchFolder& d) { write_file(d / "old.ytr", cut(read_file(d / "old.ytr"), 4)); },
       "old.ytr holds 24 bytes, but old.json records 28"},
      {"index line deleted",
       [](const ScratchFolder& d) { write_file(d / "old.xyl", "d/a.csv,4,0,0\n"); },
       "old.xyl holds 14 bytes, but old.json records 31"},
      {"index line too big",
       [](const ScratchFolder& d) {
         // Widening 4 to 40 adds one byte, so old.xyl holds 32 against the 31 recorded.
         write_file(d / "old.xyl", replace_once(read_file(d / "old.xyl"), ",4,", ",40,"));
       },
       "old.xyl holds 32 bytes, but old.json records 31"},
      {"window count of the record wrong",
       [](const ScratchFolder& d) {
         // Only the count changes, so the recorded sizes still match the files but not 8 windows:
         // 28 label bytes hold 7 at 4 bytes each.
         write_file(d / "old.json",
                    replace_once(read_file(d / "old.json"), "\"windows\": 7", "\"windows\": 8"));
       },
       "old.json: records 8 windows, which its own file sizes do not hold"},
      {"recording count of the record wrong",
       [](const ScratchFolder& d) {
         // The index still holds two lines, one per recording of old.lst, against the 3 now
         // recorded.
         write_file(d / "old.json", replace_once(read_file(d / "old.json"), "\"recordings\": 2",
                                                 "\"recordings\": 3"));
       },
       "old.xyl holds 2 index lines, but old.json records 3 recordings"},
      {"label file missing", [](const ScratchFolder& d) { fs::remove(d / "old.ytr"); },
       "old.ytr: missing, but old.json records 28 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    build_source(dir);
    c.damage(dir);

    RunResult r = run_in(dir.path(), {"-p", "old.lst"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("sigprep: error: " + c.told), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("build it again"), std::string::npos) << r.err;

    // The append reads the same damaged source and must fail before touching new.lst or writing
    // new.xtr.
    r = run_in(dir.path(), {"-a", "new.lst", "old.lst"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("sigprep: error: " + c.told), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir / "new.lst"), "d/c.csv\n");
    EXPECT_FALSE(file_exists(dir / "new.xtr"));
  }
}

TEST(DatasetVerify, DatasetsOfEarlierVersionsAreReadWithAWarning) {
  struct Case {
    const char* name;
    std::function<void(const ScratchFolder&)> make_old;
    std::string warning;
  } const cases[] = {
      {"description without the record",
       [](const ScratchFolder& d) {
         std::string json = read_file(d / "old.json");
         // Cuts the description just before its "files" key and closes the object, which relies on
         // that key following the others at a two-space indent.
         json = json.substr(0, json.find(",\n  \"files\"")) + "\n}\n";
         write_file(d / "old.json", json);
       },
       "sigprep: warning: old.json: written by an earlier version, whose description records no "
       "file sizes; its files are read unchecked (build it again to have them checked)\n"},
      {"no description", [](const ScratchFolder& d) { fs::remove(d / "old.json"); },
       "sigprep: warning: old.lst: no description (old.json): written by an earlier version or "
       "by a build that did not finish; its files are read unchecked\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    build_source(dir);
    // The print of the intact dataset, taken before the change, is what the unchecked read must
    // reproduce exactly.
    const std::string print = run_in(dir.path(), {"-p", "old.lst"}).out;
    c.make_old(dir);
    RunResult r = run_in(dir.path(), {"-p", "old.lst"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, print);
    EXPECT_EQ(r.err, c.warning);
    // An append takes it as before (its windows an unknown part when it has
    // no description).
    r = run_in(dir.path(), {"-a", "new.lst", "old.lst"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // The append writes new.json with its own record, so reading new.lst gives no warning at all.
    EXPECT_EQ(run_in(dir.path(), {"-p", "new.lst"}).err, "");
  }
}

TEST(DatasetVerify, SearchOverAnUnfinishedImportWarns) {
  ScratchFolder dir;
  write_file(dir / "sigprep.cnf", "WINDOW_SIZE 3\n");
  write_file(dir / "imported/a.csv", small_recording(1, 6));
  write_file(dir / "imported/.sigprep-import-unfinished", "");
  write_file(dir / "search", "imported,*.csv\n");
  // Both the folder build and the search-list build reach the folder, so each must warn and still
  // succeed.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-r", "imported", "*.csv", "set.lst"},
        std::vector<std::string>{"-r2", "search", "set.lst"}}) {
    SCOPED_TRACE(args[0]);
    const RunResult r = run_in(dir.path(), args);
    EXPECT_EQ(r.exit_status, 0);
    // The message names the folder twice by its resolved path, so the expected text is built with
    // real_path.
    EXPECT_NE(r.err.find("sigprep: warning: " + real_path(dir / "imported") +
                         ": an import into " + real_path(dir / "imported") +
                         " did not finish"),
              std::string::npos)
        << r.err;
  }
  // Once the marker is gone the same build says nothing about an unfinished import.
  fs::remove(dir / "imported/.sigprep-import-unfinished");
  EXPECT_EQ(run_in(dir.path(), {"-r", "imported", "*.csv", "set.lst"}).err.find("did not finish"),
            std::string::npos);
}

}  // namespace
}  // namespace sigprep::e2e

// Builds with recordings read ahead on worker threads (THREADS above 1) leave
// exactly the files and print exactly the lines of a single-threaded build:
// folder searches, search lists, list builds and appends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "cli/e2e_support.h"

namespace sigprep::e2e {
namespace {

// A file-type-2 recording of `rows` rows with distinct values.
std::string recording(int seed, int rows) {
  std::string text = "TimeStamp(s),FrameCounter,AccX,AccY,AccZ,GyrX,GyrY,GyrZ\n";
  for (int i = 0; i < rows; ++i) {
    text += "0.01,";
    text += std::to_string(i + 1);
    text += ',';
    text += std::to_string(seed);
    text += '.';
    text += std::to_string(i);
    text += ",-0.5,1e-3,12.25,";
    text += std::to_string(i * 3);
    text += ",0x1p-2\n";
  }
  return text;
}

// A tree with what a build meets: good recordings with and without spans, a
// too-short one, an unreadable one, one too large to be read ahead, and the
// dataset's own files matching the selector.
void make_tree(const ScratchDir& dir) {
  for (int s = 0; s < 6; ++s) {
    for (int t = 0; t < 5; ++t) {
      const std::string base = "tree/S" + std::to_string(s) + "/T" + std::to_string(t);
      write_file(dir / (base + ".csv"), recording(s * 10 + t, 40 + 7 * t));
      if (t % 2 == 0) write_file(dir / (base + ".csi"), "#\nx,y,10,30\n");
    }
  }
  write_file(dir / "tree/S2/short.csv", recording(99, 4));
  std::filesystem::create_directories(dir / "tree/S3");
  symlink("missing.csv", (dir / "tree/S3/dangling.csv").c_str());
  write_file(dir / "tree/S4/large.csv", recording(7, 30000));  // over a megabyte
  write_file(dir / "searches.txt", "tree/S1,*.csv,2\ntree,T?.csv,1,3\ntree/S4,*.csv\n");
}

std::string dataset_bytes(const ScratchDir& dir, const std::string& base) {
  std::string all;
  for (const char* ext : {"lst", "xtr", "ytr", "xyl"})
    all += read_file(dir / (base + "." + ext)) + "|";
  return all;
}

TEST(Threads, BuildsMatchTheSingleThreadedBuild) {
  // A hand-written list: counts, a comment, a recording listed twice, one
  // missing, one too short and one too large to be read ahead.
  const std::string list =
      "tree/S1/T0.csv,2,1\n#tree/S1/T1.csv\ntree/S2/short.csv\ntree/S3/dangling.csv\n"
      "tree/S4/large.csv\ntree/S1/T0.csv\n\ntree/S5/T4.csv,1,2\n";
  struct Case {
    const char* name;
    // Runs in order; only the last one's output and dataset are compared.
    // "OUT" stands for the dataset's base name.
    std::vector<std::vector<std::string>> runs;
    bool meets_short;  // the too-short recording is among those found
  } cases[] = {
      {"-r", {{"-r", "tree", "*.csv", "OUT.csv"}}, true},  // its own files match the selector
      {"-r1", {{"-r1", "tree", "*.csv", "OUT.lst", "2", "3"}}, true},
      {"-r20", {{"-r20", "searches.txt", "OUT.lst"}}, false},
      {"-l", {{"-l", "OUT.txt"}}, true},
      {"-a", {{"-r", "tree/S2", "*.csv", "old.lst"}, {"-a", "OUT.lst", "old.xtr"}}, true},
  };
  for (const Case& c : cases) {
    std::string reference_out, reference_files;
    for (const char* threads : {"1", "2", "5"}) {
      ScratchDir dir;
      make_tree(dir);
      write_file(dir / "tree/S0/set.lst", list);
      write_file(
          dir / "sigprep.cnf",
          std::string("FILE_TYPE 2\nWINDOW_SIZE 8\nWINDOW_SHIFT 3\nTHREADS ") + threads + "\n");
      RunResult r;
      for (const std::vector<std::string>& run : c.runs) {
        std::vector<std::string> args;
        for (const std::string& a : run) {
          args.push_back(a.rfind("OUT", 0) == 0 ? (dir / "tree/S0/set") + a.substr(3) : a);
        }
        r = run_in(dir.path(), args);
        ASSERT_EQ(r.exit_status, 0) << c.name << " THREADS " << threads << "\n" << r.out;
      }
      // The echo of the THREADS line is the only difference; paths differ by
      // scratch folder, so compare them relative to it.
      std::string out = r.out.substr(r.out.find("  +threads : ") + 15);
      std::string files = dataset_bytes(dir, "tree/S0/set");
      for (std::string* text : {&out, &files}) {
        for (std::size_t at; (at = text->find(dir.path())) != std::string::npos;)
          text->replace(at, dir.path().size(), "DIR");
      }
      EXPECT_EQ(out.find("short.csv, too short.") != std::string::npos, c.meets_short)
          << c.name << "\n"
          << out;
      if (reference_out.empty()) {
        reference_out = out;
        reference_files = files;
      } else {
        EXPECT_EQ(out, reference_out) << c.name << " THREADS " << threads;
        EXPECT_TRUE(files == reference_files) << c.name << " THREADS " << threads;
      }
    }
  }
}

}  // namespace
}  // namespace sigprep::e2e

// Builds whose recordings are windowed on worker threads (THREADS above 1)
// leave exactly the files and print exactly the lines of a build on one
// thread: folder searches, search lists, list builds and appends; and a tree
// that changes while it is built still gives a dataset whose files agree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "support/fault_support.h"
#include "support/run_binary.h"
#include "support/scratch_files.h"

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
// too-short one, an unreadable one, one whose windows fill several blocks,
// and the dataset's own files matching the selector.
void make_tree(const ScratchFolder& dir) {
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
  write_file(dir / "tree/S4/large.csv", recording(7, 30000));  // 2 MB of windows
  write_file(dir / "searches.txt", "tree/S1,*.csv,2\ntree,T?.csv,1,3\ntree/S4,*.csv\n");
}

std::string dataset_bytes(const ScratchFolder& dir, const std::string& base) {
  std::string all;
  for (const char* ext : {"lst", "xtr", "ytr", "xyl"})
    all += read_file(dir / (base + "." + ext)) + "|";
  return all;
}

TEST(Threads, BuildsMatchTheSingleThreadedBuild) {
  // A hand-written list: counts, a comment, a recording listed twice, one
  // missing, one too short and one of several blocks.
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
      {"-r2", {{"-r2", "searches.txt", "OUT.lst"}}, false},
      {"-r20", {{"-r20", "searches.txt", "OUT.lst"}}, false},
      {"-l", {{"-l", "OUT.txt"}}, true},
      {"-a", {{"-r", "tree/S2", "*.csv", "old.lst"}, {"-a", "OUT.lst", "old.xtr"}}, true},
  };
  for (const Case& c : cases) {
    std::string reference_out, reference_files;
    for (const char* threads : {"1", "2", "8"}) {
      ScratchFolder dir;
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

// Paths of the lines of a list or index file, in order.
std::vector<std::string> first_fields(const std::string& text) {
  std::vector<std::string> paths;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    paths.push_back(line.substr(0, line.find(',')));
  return paths;
}

// Recordings come and go while a folder build runs: each one found is
// windowed from one reading or passed over when it is gone, the build never
// waits for the tree, and the dataset's files agree with each other and
// with its list.
class ThreadsTree : public testing::TestWithParam<const char*> {};

TEST_P(ThreadsTree, TreeThatChangesDuringTheBuild) {
  const char* threads = GetParam();
  {
    ScratchFolder dir;
    write_file(dir / "sigprep.cnf", std::string(kSmallWindowConfig) + "THREADS " + threads + "\n");
    for (int s = 0; s < 8; ++s)
      for (int t = 0; t < 40; ++t)
        write_file(dir / ("tree/S" + std::to_string(s) + "/T" + std::to_string(t) + ".csv"),
                   small_recording(t, 300));
    std::atomic<bool> stop{false};
    std::thread changer([&] {
      // Removes recordings and brings them back, and adds new ones.
      for (int k = 0; !stop.load(); ++k) {
        const std::string folder = dir / ("tree/S" + std::to_string(k % 8));
        const std::string name = folder + "/T" + std::to_string(k * 7 % 40) + ".csv";
        std::filesystem::remove(name);
        write_file(folder + "/N" + std::to_string(k) + ".csv", small_recording(k, 50));
        write_file(name, small_recording(k, 300));
      }
    });
    const RunResult r = run_in(dir.path(), {"-r", "tree", "*.csv", "out.lst"});
    stop = true;
    changer.join();
    EXPECT_EQ(r.exit_status, 0) << r.out;
    const DatasetCheck check = check_dataset(dir / "out.lst", kSmallWindow);
    EXPECT_EQ(check.problem, "");
    EXPECT_GT(check.indexed_recordings, 0);
    // Every recording listed is indexed, in the same order.
    EXPECT_EQ(first_fields(read_file(dir / "out.lst")), first_fields(read_file(dir / "out.xyl")));
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, ThreadsTree, testing::Values("1", "2", "8"));

}  // namespace
}  // namespace sigprep::e2e

// "-a", "-a0" and "-a1" seen from outside: the combined dataset byte for
// byte, the source dataset untouched, and every refusal leaving the files as
// they were (the target's description too) and saying why on standard error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/run_binary.h"
#include "support/scratch_files.h"
#include "support/tool_output.h"

namespace sigprep::e2e {
namespace {

namespace fs = std::filesystem;

// Every window is 25 rows of six 4-byte floats, 600 bytes. The offsets in the index lines below
// rely on this: the two old windows make 1200 bytes.
constexpr int kWindowSize = 25;  // the default configuration

// Recording rows of file type 1 whose values survive the count scaling
// exactly: accelerometer counts are whole multiples of 8192 (1 g), the
// gyroscope reads 0.  `base` keeps the rows of different recordings apart.
std::string recording(int base, int rows) {
  std::string text = "index,ax,ay,az,gx,gy,gz\n";
  for (int row = 0; row < rows; ++row) {
    // Row r of base b has ax = 8192(b+r), ay its negative, az 8192 and a zero gyroscope. For
    // example, base 100 at row 2 gives 835584,-835584,8192,0,0,0.
    const int v = base + row;
    text += std::to_string(row) + "," + std::to_string(8192 * v) + "," + std::to_string(-8192 * v) +
            ",8192,0,0,0\n";
  }
  return text;
}

// The window bytes the build must write for the window starting at first_row. Each row turns into
// six values: base+row, its negative, 1, then three zeros.
std::string window_bytes(int base, int first_row) {
  std::string bytes;
  for (int row = first_row; row < first_row + kWindowSize; ++row) {
    const float v = static_cast<float>(base + row);
    bytes += f32le({v, -v, 1.0f, 0.0f, 0.0f, 0.0f});
  }
  return bytes;
}

// What one recording contributes: its windows (by first row) with their
// labels, and the repeat counts its list line gives.
struct Contribution {
  // The same base passed to recording() for this recording's rows.
  int base;
  std::vector<int> labels;  // label of the window starting at row i
  int file_repeat_count;
  int block_repeat_count;
};

// The bytes one recording adds to the windows file and to the labels file, and how many windows it
// adds.
struct Written {
  std::string xtr, ytr;
  int window_count = 0;
};

// label_mode 2 keeps every window, while 0 or 1 keeps only windows of that label. For kRecA under
// mode 2, three event windows times 2 times 3 give 18, plus three others times 2 give 6, so 24
// windows.
Written written_by(const Contribution& c, int label_mode) {
  Written w;
  for (int first = 0; first < static_cast<int>(c.labels.size()); ++first) {
    const int label = c.labels[first];
    if (label_mode != 2 && label_mode != label) continue;
    // Event windows repeat by both counts, other windows by the file count only.
    const int copies = c.file_repeat_count * (label == 1 ? c.block_repeat_count : 1);
    for (int k = 0; k < copies; ++k) {
      w.xtr += window_bytes(c.base, first);
      w.ytr += i32le({label});
      ++w.window_count;
    }
  }
  return w;
}

// rec/a.csv: 30 rows, event rows 0 to 26, listed with counts 2 and 3; its
// windows end at rows 24..29, those ending by row 26 are events.
// rec/b.csv: 26 rows, no span file, listed without counts (1 and 1).
const Contribution kRecA = {100, {1, 1, 1, 0, 0, 0}, 2, 3};
// 26 rows make 26-25+1 = 2 windows, both labelled 0 because rec/b has no span file.
const Contribution kRecB = {500, {0, 0}, 1, 1};

// The list holds a comment, a blank line, a CR LF line end and an entry with no file on disk. Only
// rec/a.csv and rec/b.csv add windows and index lines.
const std::string kNewList =
    "# second session\n"
    "rec/a.csv,2,3\n"
    "\n"
    "rec/missing.csv\r\n"
    "rec/b.csv\n";

// The source dataset: two old recordings of one window each.
const std::string kOldXtr = window_bytes(0, 0) + window_bytes(7, 0);
// Two 4-byte labels, 8 bytes, which is the label offset where the first new index line starts.
const std::string kOldYtr = i32le({0, 1});
// Each index line gives a name, a window count, a window byte offset and a label byte offset. o2
// starts after one 600-byte window and one 4-byte label.
const std::string kOldXyl = "rec/o1.csv,1,0,0\nrec/o2.csv,1,600,4\n";

// The recordings both datasets draw on; rec/a.csi marks rows 0 to 26 as an event.
void write_recordings(const ScratchFolder& dir) {
  write_file(dir / "rec/a.csv", recording(kRecA.base, 30));
  write_file(dir / "rec/a.csi", "start,end,0,26\n");
  write_file(dir / "rec/b.csv", recording(kRecB.base, 26));
}

// Writes the four old.* files. No old.json is written, so the source has no description unless a
// case adds one.
void write_old_dataset(const ScratchFolder& dir, const std::string& old_list) {
  write_file(dir / "old.lst", old_list);
  write_file(dir / "old.xtr", kOldXtr);
  write_file(dir / "old.ytr", kOldYtr);
  write_file(dir / "old.xyl", kOldXyl);
}

// Every entry under `root`: file contents, link targets, folders.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  // The iterator does not descend into folder links by default. A link back to the scratch folder
  // is therefore recorded once rather than walked again.
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(e.path(), root).string();
    // A dataset's lock file stays once made; it holds no data.
    if (name.size() > 12 && name.compare(name.size() - 12, 12, "sigprep-lock") == 0) continue;
    // Links are tested first because is_directory follows a link. Recording the target makes a
    // changed link show as a difference.
    if (e.is_symlink()) {
      entries[name] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      entries[name] = "<folder>";
    } else {
      entries[name] = read_file(e.path().string());
    }
  }
  return entries;
}

// The source dataset's four files, compared before and after to show that the append only reads
// them.
std::map<std::string, std::string> old_dataset_of(const ScratchFolder& dir) {
  std::map<std::string, std::string> files;
  for (const char* ext : {"lst", "xtr", "ytr", "xyl"})
    files[ext] = read_file(dir / ("old." + std::string(ext)));
  return files;
}

struct AppendCase {
  const char* name;
  std::string lst_file;      // the new list's name
  std::string org_lst_file;  // a name of the source dataset
  std::string old_list;
  std::string new_list;
  // For example, "\n" when the source list lacks a final line end.
  std::string joint;  // what goes between them in the combined list
  std::string old_xtr = kOldXtr;
  std::string old_ytr = kOldYtr;
  std::string old_index = kOldXyl;
  // For example, "\n" when the source index lacks its final line end, so the first new index line
  // starts on a line of its own.
  std::string index_joint = "";  // what goes between the old and the new index lines
};

TEST(AppendE2E, ExtendsACopyOfTheSourceDataset) {
  const AppendCase cases[] = {
      {"source list ends in LF", "new.lst", "old.lst", "rec/o1.csv\nrec/o2.csv,1,1\n", kNewList,
       ""},
      {"source list ends in CR LF", "new.lst", "old.lst", "rec/o1.csv\r\nrec/o2.csv,1,1\r\n",
       kNewList, ""},
      {"source list without final line end", "new.lst", "old.lst", "rec/o1.csv\nrec/o2.csv,1,1",
       kNewList, "\n"},
      {"source named by its index", "new.lst", "old.xyl", "rec/o1.csv\nrec/o2.csv,1,1", kNewList,
       "\n"},
      {"new list without final line end", "new.lst", "old.lst", "rec/o1.csv\n",
       kNewList.substr(0, kNewList.size() - 1), ""},
      {"new list named other than lst", "new.txt", "old", "rec/o1.csv\n", kNewList, ""},
      // An index cut short of its last line end would join two records on
      // one line; one that ends in a line end of either kind takes none.
      {"source index without final line end", "new.lst", "old.lst", "rec/o1.csv\n", kNewList, "",
       kOldXtr, kOldYtr, kOldXyl.substr(0, kOldXyl.size() - 1), "\n"},
      {"source index ends in CR", "new.lst", "old.lst", "rec/o1.csv\n", kNewList, "", kOldXtr,
       kOldYtr, "rec/o1.csv,1,0,0\rrec/o2.csv,1,600,4\r", ""},
      {"source index ends in CR LF", "new.lst", "old.lst", "rec/o1.csv\n", kNewList, "", kOldXtr,
       kOldYtr, "rec/o1.csv,1,0,0\r\nrec/o2.csv,1,600,4\r\n", ""},
      // Nothing to end: the new lines start the files.
      {"source dataset empty", "new.lst", "old.lst", "", kNewList, "", "", "", "", ""},
  };
  for (const AppendCase& c : cases) {
    ScratchFolder dir;
    write_recordings(dir);
    write_old_dataset(dir, c.old_list);
    write_file(dir / "old.xtr", c.old_xtr);
    write_file(dir / "old.ytr", c.old_ytr);
    write_file(dir / "old.xyl", c.old_index);
    write_file(dir / c.lst_file, c.new_list);
    const auto old_before = old_dataset_of(dir);

    // run_in runs the tool inside the scratch folder, so relative names resolve there.
    RunResult r = run_in(dir.path(), {"-a", c.lst_file, c.org_lst_file});

    // Label mode 2, because plain "-a" keeps every window.
    const Written a = written_by(kRecA, 2);
    const Written b = written_by(kRecB, 2);
    // New windows and labels start where the source files end, and rec/b starts after rec/a's
    // output. With the default source, a_tail is "24,1200,8" and b_tail is "2,15600,104" (1200 +
    // 24*600, 8 + 24*4).
    const std::size_t a_xtr = c.old_xtr.size(), a_ytr = c.old_ytr.size();
    const std::size_t b_xtr = a_xtr + a.xtr.size(), b_ytr = a_ytr + a.ytr.size();
    const std::string a_tail =
        std::to_string(a.window_count) + "," + std::to_string(a_xtr) + "," + std::to_string(a_ytr);
    const std::string b_tail =
        std::to_string(b.window_count) + "," + std::to_string(b_xtr) + "," + std::to_string(b_ytr);
    EXPECT_EQ(r.exit_status, 0) << c.name;
    // Each output line gives the recording's name, its span ("0, 0" for rec/b, which has no span
    // file) and its index tail.
    EXPECT_EQ(r.out, "sigprep : rec/a.csv (0, 26) -> " + a_tail + "\n" +
                         "sigprep : rec/b.csv (0, 0) -> " + b_tail + "\n")
        << c.name;
    // The combined list is the source list, the joint, then the new list byte for byte, comments
    // and CR LF included.
    EXPECT_EQ(read_file(dir / "new.lst"), c.old_list + c.joint + c.new_list) << c.name;
    EXPECT_EQ(read_file(dir / "new.xtr"), c.old_xtr + a.xtr + b.xtr) << c.name;
    EXPECT_EQ(read_file(dir / "new.ytr"), c.old_ytr + a.ytr + b.ytr) << c.name;
    // No index line for the recording that is missing.
    EXPECT_EQ(read_file(dir / "new.xyl"), c.old_index + c.index_joint + "rec/a.csv," + a_tail +
                                              "\n" + "rec/b.csv," + b_tail + "\n")
        << c.name;
    // No temporary list may remain after a run that succeeds.
    EXPECT_FALSE(file_exists(dir / (c.lst_file + ".tmp"))) << c.name;
    // Afterwards the list is read under the .lst name, so a list given as new.txt must no longer
    // exist under that name.
    if (c.lst_file != "new.lst") {
      EXPECT_FALSE(file_exists(dir / c.lst_file)) << c.name;
    }
    // The source files must be byte for byte as before the run.
    EXPECT_EQ(old_dataset_of(dir), old_before) << c.name;
  }
}

TEST(AppendE2E, LabelModesSelectTheNewWindows) {
  struct ModeCase {
    const char* option;
    int label_mode;
  };
  for (const ModeCase& m : {ModeCase{"-a0", 0}, ModeCase{"-a1", 1}, ModeCase{"-a", 2}}) {
    ScratchFolder dir;
    write_recordings(dir);
    write_old_dataset(dir, "rec/o1.csv\n");
    write_file(dir / "new.lst", "rec/a.csv,2,3\nrec/b.csv\n");

    RunResult r = run_in(dir.path(), {m.option, "new.lst", "old.lst"});

    const Written a = written_by(kRecA, m.label_mode);
    const Written b = written_by(kRecB, m.label_mode);
    // New data starts after the old 1200 window bytes and 8 label bytes. With -a0, for example,
    // rec/a keeps its three label-0 windows twice each, giving "rec/a.csv,6,1200,8", and rec/b
    // then starts at 4800 and 32.
    const std::string a_line = "rec/a.csv," + std::to_string(a.window_count) + ",1200,8";
    const std::string b_line = "rec/b.csv," + std::to_string(b.window_count) + "," +
                               std::to_string(1200 + a.xtr.size()) + "," +
                               std::to_string(8 + a.ytr.size());
    EXPECT_EQ(r.exit_status, 0) << m.option;
    EXPECT_EQ(read_file(dir / "new.xtr"), kOldXtr + a.xtr + b.xtr) << m.option;
    EXPECT_EQ(read_file(dir / "new.ytr"), kOldYtr + a.ytr + b.ytr) << m.option;
    EXPECT_EQ(read_file(dir / "new.xyl"), kOldXyl + a_line + "\n" + b_line + "\n") << m.option;
  }
}

struct RefusalCase {
  const char* name;
  std::vector<std::string> args;
  std::function<void(const ScratchFolder&)> arrange;  // after the usual files are written
  std::string out;                                    // standard output before the usage block
  std::string error;                                  // standard error before the build summary
};

// The target "new" as an earlier build left it: four files beside the new
// list, and its description.
const std::string kEarlierJson =
    "{\n  \"format\": \"sigprep-dataset\",\n  \"format_version\": 1,\n  \"window_size\": 25\n}\n";

// An earlier target exists in every refusal case, so a refusal can be seen to leave it alone too.
// new.lst itself is written by the caller.
void write_earlier_target(const ScratchFolder& dir) {
  write_file(dir / "new.xtr", window_bytes(900, 0));
  write_file(dir / "new.ytr", i32le({1}));
  write_file(dir / "new.xyl", "rec/earlier.csv,1,0,0\n");
  write_file(dir / "new.json", kEarlierJson);
}

// A description of the source as a build under WINDOW_SIZE 20 writes it.
const std::string kSourceJson20 =
    "{\"format\": \"sigprep-dataset\", \"format_version\": 1, \"tool_version\": \"0.2.0\", "
    "\"window_size\": 20, \"parts\": []}\n";

const std::string kNothingMoved = "; nothing was moved or copied\n";

TEST(AppendE2E, RefusalsChangeNothing) {
  // Makes a hard link. An ASSERT inside the lambda returns from the lambda only, and the failure
  // is still recorded.
  auto link_file = [](const std::string& from, const std::string& to) {
    ASSERT_EQ(link(from.c_str(), to.c_str()), 0);
  };
  const std::string same =
      "; the append would overwrite the dataset it copies: give the new list "
      "a name of its own" +
      kNothingMoved;
  const RefusalCase cases[] = {
      {"left-over temporary list",
       {"-a", "new.lst", "old.lst"},
       [](const ScratchFolder& d) { write_file(d / "new.lst.tmp", "rec/earlier.csv\n"); },
       "sigprep : new.lst, not moved(new.lst.tmp).\n",
       "sigprep: error: new.lst.tmp exists, left by an append that did not finish (the dataset of "
       "new.lst may be half built); move it back to new.lst to run that append again, or move it "
       "away" +
           kNothingMoved},
      {"left-over temporary list, new list missing",
       {"-a", "new.lst", "old.lst"},
       [](const ScratchFolder& d) { fs::rename(d / "new.lst", d / "new.lst.tmp"); },
       "sigprep : new.lst, not moved(new.lst.tmp).\n",
       "sigprep: error: new.lst.tmp exists, left by an append that did not finish (the dataset of "
       "new.lst may be half built); move it back to new.lst to run that append again, or move it "
       "away" +
           kNothingMoved},
      {"new list missing",
       {"-a", "absent.lst", "old.lst"},
       [](const ScratchFolder&) {},
       "sigprep : absent.lst, not moved(absent.lst.tmp).\n",
       "sigprep: error: absent.lst: list not opened (No such file or directory)\n"},
      {"new list is a folder",
       {"-a", "new.lst", "old.lst"},
       [](const ScratchFolder& d) {
         // A folder takes the new list's name, so the list cannot be opened as a file.
         fs::remove(d / "new.lst");
         fs::create_directory(d / "new.lst");
       },
       "sigprep : new.lst, not moved(new.lst.tmp).\n",
       "sigprep: error: new.lst: list not opened (it is a folder)\n"},
      {"same dataset by name",
       {"-a", "old.lst", "old.lst"},
       [](const ScratchFolder&) {},
       "sigprep : old.lst and old.lst name the same dataset.\n",
       "sigprep: error: old.lst and old.lst name the same dataset" + same},
      {"same dataset by another extension and spelling",
       {"-a", "./sub/../old.ytr", "old.xyl"},
       [](const ScratchFolder&) {},
       "sigprep : ./sub/../old.ytr and old.xyl name the same dataset.\n",
       "sigprep: error: ./sub/../old.ytr and old.xyl name the same dataset" + same},
      {"same dataset through a folder link",
       {"-a", "mirror/old.lst", "old.lst"},
       [](const ScratchFolder& d) { fs::create_directory_symlink(d.path(), d / "mirror"); },
       "sigprep : mirror/old.lst and old.lst name the same dataset.\n",
       "sigprep: error: mirror/old.lst and old.lst name the same dataset (mirror/old.lst and "
       "old.lst are one file on disk)" +
           same},
      {"target file linked to a source file",
       {"-a", "new.lst", "old.lst"},
       [](const ScratchFolder& d) {
         fs::remove(d / "new.xtr");
         // A symbolic link from a target file to a source file: writing the target would overwrite
         // the source.
         fs::create_symlink(d / "old.xtr", d / "new.xtr");
       },
       "sigprep : new.lst and old.lst name the same dataset.\n",
       "sigprep: error: new.lst and old.lst name the same dataset (new.xtr and old.xtr are one "
       "file on disk)" +
           same},
      {"target file hard-linked to a source file",
       {"-a", "new.lst", "old.lst"},
       [&](const ScratchFolder& d) {
         fs::remove(d / "new.ytr");
         // The names differ but share one file on disk, so only a check of file identity can catch
         // this.
         link_file(d / "old.ytr", d / "new.ytr");
       },
       "sigprep : new.lst and old.lst name the same dataset.\n",
       "sigprep: error: new.lst and old.lst name the same dataset (new.ytr and old.ytr are one "
       "file on disk)" +
           same},
      {"target description linked to the source's",
       {"-a", "new.lst", "old.lst"},
       [&](const ScratchFolder& d) {
         // old.json is written first so there is a file to link to.
         write_file(d / "old.json", kEarlierJson);
         fs::remove(d / "new.json");
         link_file(d / "old.json", d / "new.json");
       },
       "sigprep : new.lst and old.lst name the same dataset.\n",
       "sigprep: error: new.lst and old.lst name the same dataset (new.json and old.json are one "
       "file on disk)" +
           same},
      {"source file missing",
       {"-a", "new.lst", "old.lst"},
       [](const ScratchFolder& d) { fs::remove(d / "old.ytr"); },
       "sigprep : old.ytr, not opened.\n",
       "sigprep: error: old.ytr: file of the existing dataset not opened (No such file or "
       "directory)\n"},
      {"source named by a list that is not there",
       {"-a", "new.lst", "nosuch.lst"},
       [](const ScratchFolder&) {},
       "sigprep : nosuch.lst, not opened.\n",
       "sigprep: error: nosuch.lst: file of the existing dataset not opened (No such file or "
       "directory)\n"},
      {"source file unreadable",
       {"-a", "new.lst", "old.lst"},
       [](const ScratchFolder& d) {
         fs::remove(d / "old.xyl");
         // A folder in place of a source file cannot be opened as one.
         fs::create_directory(d / "old.xyl");
       },
       "sigprep : old.xyl, not opened.\n",
       "sigprep: error: old.xyl: file of the existing dataset not opened (it is a folder)\n"},
      {"target file is the new list",
       {"-a", "new.lst", "old.lst"},
       [&](const ScratchFolder& d) {
         fs::remove(d / "new.xyl");
         // new.xyl becomes another name of new.lst, so copying old.xyl onto it would empty the
         // list.
         link_file(d / "new.lst", d / "new.xyl");
       },
       "sigprep : new.xyl, not copied.\n",
       "sigprep: error: new.xyl is another name of the new list new.lst (a link): copying the "
       "existing dataset onto it would empty the list; remove new.xyl and run again" +
           kNothingMoved},
      {"FILE_TYPE not 1, 2 or 3",
       {"-a", "new.lst", "old.lst"},
       [](const ScratchFolder& d) { write_file(d / "sigprep.cnf", "FILE_TYPE 4\n"); },
       "  +file_type : 4 (Invalid)\nsigprep : invalid file_type (4)\n",
       "sigprep: warning: sigprep.cnf:1: FILE_TYPE 4 is invalid (valid: 1 (integer counts), 2 "
       "(KFall decimals) or 3 (the columns COLUMNS names)); every build will be refused\n"
       "sigprep: error: FILE_TYPE 4 is not 1, 2 or 3: set it in sigprep.cnf" +
           kNothingMoved},
      {"source files of another window size",
       {"-a", "new.lst", "old.lst"},
       [](const ScratchFolder& d) { write_file(d / "sigprep.cnf", "WINDOW_SIZE 20\n"); },
       "  +window_size : 20\nsigprep : old.xtr, not windows of 20 rows.\n",
       "sigprep: error: old.xtr holds 1200 bytes of windows for 2 labels: not windows of "
       "WINDOW_SIZE 20 rows but of 25; append with WINDOW_SIZE 25, the size the old dataset was "
       "built with\n"},
      // Integer division would hide a stray byte: every new label would then
      // sit off the 4-byte grid.
      {"source labels with a stray byte",
       {"-a", "new.lst", "old.lst"},
       [](const ScratchFolder& d) { write_file(d / "old.ytr", kOldYtr + "x"); },
       "",
       "sigprep: error: old.ytr holds 9 bytes: not a whole number of 4-byte labels (2 labels "
       "and 1 byte over); the file was cut short or added to: build the old dataset again from "
       "its list and append to that" +
           kNothingMoved},
      {"source labels cut within a label",
       {"-a", "new.lst", "old.lst"},
       [](const ScratchFolder& d) { write_file(d / "old.ytr", kOldYtr.substr(0, 7)); },
       "",
       "sigprep: error: old.ytr holds 7 bytes: not a whole number of 4-byte labels (1 label "
       "and 3 bytes over); the file was cut short or added to: build the old dataset again from "
       "its list and append to that" +
           kNothingMoved},
      {"source windows with a stray byte",
       {"-a", "new.lst", "old.lst"},
       [](const ScratchFolder& d) { write_file(d / "old.xtr", kOldXtr + "x"); },
       "sigprep : old.xtr, not windows of 25 rows.\n",
       "sigprep: error: old.xtr holds 1201 bytes of windows for 2 labels: not windows of "
       "WINDOW_SIZE 25 rows, nor of any other size; the file was cut short or added to: build "
       "the old dataset again from its list and append to that\n"},
      // The files fit WINDOW_SIZE, only the description tells otherwise.
      {"source described with another window size",
       {"-a", "new.lst", "old.lst"},
       [](const ScratchFolder& d) { write_file(d / "old.json", kSourceJson20); },
       "",
       "sigprep: error: old.json describes windows of 20 rows, not of WINDOW_SIZE 25; append "
       "with WINDOW_SIZE 20, the size the dataset was built with" +
           kNothingMoved},
      // Without a window the file sizes fit any size: only the description shows it.
      {"source without windows described with another window size",
       {"-a", "new.lst", "old.lst"},
       [](const ScratchFolder& d) {
         write_file(d / "old.xtr", "");
         write_file(d / "old.ytr", "");
         write_file(d / "old.xyl", "");
         write_file(d / "old.json", kSourceJson20);
       },
       "",
       "sigprep: error: old.json describes windows of 20 rows, not of WINDOW_SIZE 25; append "
       "with WINDOW_SIZE 20, the size the dataset was built with" +
           kNothingMoved},
      {"source description damaged",
       {"-a", "new.lst", "old.lst"},
       [](const ScratchFolder& d) { write_file(d / "old.json", "{\"format\": \"sigprep-dat"); },
       "",
       "sigprep: error: old.json: not a dataset description; repair or remove it to append as "
       "to an undescribed dataset\n"},
  };
  for (const RefusalCase& c : cases) {
    // Names the case in every failure reported below.
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    write_recordings(dir);
    write_old_dataset(dir, "rec/o1.csv\n");
    write_file(dir / "new.lst", kNewList);
    write_earlier_target(dir);
    // arrange runs after the usual files, so it can replace or remove any of them.
    c.arrange(dir);
    // The snapshot is taken after arranging, so only the run's own changes can differ.
    const auto before = snapshot(dir.path());

    RunResult r = run_in(dir.path(), c.args);

    EXPECT_EQ(r.exit_status, 1);
    // Standard output is the case's message, a blank line, then the usage text.
    EXPECT_EQ(r.out, c.out + "\n" + usage());
    // without_summary drops the build summary so the error text compares whole, and
    // ends_with_summary checks that the summary is there.
    EXPECT_EQ(without_summary(r.err), c.error);
    EXPECT_TRUE(ends_with_summary(r.err)) << r.err;
    // Every file as it was, the target's five (its description too) among them.
    EXPECT_EQ(snapshot(dir.path()), before);
    EXPECT_EQ(read_file(dir / "new.json"), kEarlierJson);
  }
}

TEST(AppendE2E, FailedCopyChangesNothingAndTheNextRunNeedsNoRecovery) {
  // /dev/full can be opened, but every write to it fails with no space left on the device.
  if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  ScratchFolder dir;
  write_recordings(dir);
  write_old_dataset(dir, "rec/o1.csv\n");
  write_file(dir / "new.lst", kNewList);
  write_file(dir / "new.json", kEarlierJson);
  // new.xtr becomes a link to /dev/full, so copying old.xtr onto it fails partway through.
  fs::create_symlink("/dev/full", dir / "new.xtr");

  RunResult r = run_in(dir.path(), {"-a", "new.lst", "old.lst"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, std::string("sigprep : new.xtr, not copied.\n\n") + usage());
  EXPECT_EQ(without_summary(r.err),
            "sigprep: error: new.xtr: not copied from old.xtr to new.xtr (No space left on "
            "device); nothing was changed: remove the cause and run again\n"
            "sigprep: error: new.lst: the build did not end well, so nothing of it was put in "
            "place; the dataset is as it was\n");
  // The new list, the source and the earlier description are unchanged. Neither the temporary list
  // nor .new.sigprep-new.lst is left behind.
  EXPECT_EQ(read_file(dir / "new.lst"), kNewList);
  EXPECT_EQ(read_file(dir / "old.xtr"), kOldXtr);
  EXPECT_EQ(read_file(dir / "new.json"), kEarlierJson);
  EXPECT_FALSE(file_exists(dir / "new.lst.tmp"));
  EXPECT_FALSE(file_exists(dir / ".new.sigprep-new.lst"));

  // Removing the cause is all the next run needs.
  fs::remove(dir / "new.xtr");
  // The second run finds no temporary list, so it appends as usual and the list becomes the source
  // list followed by the new one.
  r = run_in(dir.path(), {"-a", "new.lst", "old.lst"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(read_file(dir / "new.lst"), "rec/o1.csv\n" + kNewList);
  // A successful append leaves a description for the target.
  EXPECT_TRUE(file_exists(dir / "new.json"));
}

// Recordings the dataset holds already are appended again (their windows
// then are in it twice), and standard error says how many, naming the first.
TEST(AppendE2E, RecordingsAlreadyInTheDatasetAreToldAndAppendedAgain) {
  struct Case {
    const char* name;
    std::string new_list;
    int runs;                   // of the same append: a second one takes the combined list
    std::string warning;        // "" for none
    std::size_t windows_added;  // 6 per recording of 30 rows
  } const cases[] = {
      {"only new recordings", "rec/b.csv\n", 1, "", 6},
      {"one listed again", "rec/b.csv\n# comment\nrec/a.csv,2\n", 1,
       "1 of the 2 recordings that new.lst names is already in the dataset old.lst, the first "
       "rec/a.csv; they are appended again",
       18},
      {"named by another path", "./rec/../rec/a.csv\n", 1,
       "1 of the 1 recording that new.lst names is already in the dataset old.lst, the first "
       "./rec/../rec/a.csv",
       6},
      {"the same append run twice", "rec/b.csv\n", 2,
       "1 of the 2 recordings that new.lst names is already in the dataset old.lst, the first "
       "rec/a.csv",
       12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    write_file(dir / "rec/a.csv", recording(1, 30));
    write_file(dir / "rec/b.csv", recording(100, 30));
    write_file(dir / "old.lst", "rec/a.csv\n");
    // Builds the source from a list that names only rec/a.csv, so rec/a.csv is in the dataset
    // before every append.
    ASSERT_EQ(run_in(dir.path(), {"-l", "old.lst"}).exit_status, 0);
    // At 4 bytes per label this gives the baseline for counting added windows.
    const std::size_t old_labels = read_file(dir / "old.ytr").size();
    write_file(dir / "new.lst", c.new_list);
    RunResult r;
    // The append rebuilds new.* from old.* each time, and a second run reads new.lst as the first
    // run combined it: rec/a.csv and rec/b.csv, 12 windows. In "one listed again", rec/a.csv has
    // no span file, so its 6 windows count twice (file count 2), and with rec/b's 6 that makes 18.
    for (int run = 0; run < c.runs; ++run) r = run_in(dir.path(), {"-a", "new.lst", "old.lst"});
    EXPECT_EQ(r.exit_status, 0);
    const std::string told = without_summary(r.err);
    if (c.warning.empty()) {
      EXPECT_EQ(told, "");
    } else {
      // Only a substring is checked, so the expected text may stop before the end of the warning.
      EXPECT_NE(told.find("sigprep: warning: " + c.warning), std::string::npos) << told;
    }
    // The warning goes to standard error only, never to standard output.
    EXPECT_EQ(r.out.find("already"), std::string::npos);
    // The append ran: every listed recording added its windows.
    EXPECT_EQ(read_file(dir / "new.ytr").size(), old_labels + 4 * c.windows_added);
  }
}

}  // namespace
}  // namespace sigprep::e2e

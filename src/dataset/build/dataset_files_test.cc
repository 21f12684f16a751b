/*
 * Tests opening and closing datasets inside scratch folders. It covers which file types are
 * refused before any file is touched, how the four file names follow from the base, and that a
 * failed open closes what it opened. It also checks that deferred opening leaves an older dataset
 * alone until its files are opened, and that closing reports written streams whose data was lost.
 * Output is checked on standard output through gtest's capture and on the diagnostics stream
 * through capture_diagnostics.
 */
#include "dataset/build/dataset_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/scratch_files.h"
#include "util/diagnostics.h"

namespace sigprep {
namespace {

using e2e::file_exists;
using e2e::ScratchFolder;

TEST(OpenDataset, InvalidFileTypeOpensNothing) {
  // FILE_TYPE 3 without COLUMNS is refused too, on standard error alone.
  for (int file_type : {0, 4, -1, 3}) {
    ScratchFolder dir;
    e2e::write_file(dir / "set.lst", "");
    BuildConfig config;
    config.file_type = file_type;
    DatasetState state;
    testing::internal::CaptureStdout();
    const int rc = open_dataset(state, config, dir / "set", "w+", "wb+", "wb+", "w+");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              file_type == 3 ? ""
                             : "sigprep : invalid file_type (" + std::to_string(file_type) + ")\n");
    EXPECT_EQ(rc, -1);
    EXPECT_FALSE(state.lst_fp || state.xtr_writer || state.ytr_writer || state.xyl_fp);
    EXPECT_FALSE(file_exists(dir / "set.xtr"));
    // The existing empty list keeps its content, because the refusal comes before any file is
    // opened, even the w+ one.
    EXPECT_EQ(e2e::read_file(dir / "set.lst"), "");
  }
}

TEST(OpenDataset, EachFileTypeARowParserReadsOpensTheFiles) {
  // With the default configuration, both types open all four streams and close without error.
  for (int file_type : {1, 2}) {
    ScratchFolder dir;
    BuildConfig config;
    config.file_type = file_type;
    DatasetState state;
    ASSERT_EQ(open_dataset(state, config, dir / "set", "w+", "wb+", "wb+", "w+"), 0) << file_type;
    EXPECT_TRUE(state.lst_fp && state.xtr_writer && state.ytr_writer && state.xyl_fp);
    EXPECT_EQ(close_dataset(state), 0);
  }
}

TEST(OpenDataset, FourNamesByTheExtensionRule) {
  struct Case {
    const char* base;
    const char* prefix;  // of the four names, before the extension
    bool told;           // a name that loses its file name is told
  } const cases[] = {
      {"set.lst", "set.", false},
      {"set.txt", "set.", false},
      {"set", "set.", false},
      {"raw.v2/set", "raw.", true},  // the last dot may lie in a folder name
  };
  // The extension replaces whatever follows the base's last dot. set.lst and set.txt both give
  // set.xyl, while raw.v2/set gives raw.xyl in the scratch folder, a name that drops set and is
  // told on the diagnostics stream.
  for (const Case& c : cases) {
    ScratchFolder dir;
    std::filesystem::create_directories(dir / "raw.v2");
    BuildConfig config;
    DatasetState state;
    std::string told;
    capture_diagnostics(&told);
    const int opened = open_dataset(state, config, dir / c.base, "w+", "wb+", "wb+", "w+");
    capture_diagnostics(nullptr);
    ASSERT_EQ(opened, 0) << c.base;
    // The warning is found by searching the captured diagnostics for the full base path.
    EXPECT_EQ(told.find(dir / c.base) != std::string::npos, c.told) << c.base << ": " << told;
    EXPECT_EQ(state.xyl_path, dir / (std::string(c.prefix) + "xyl")) << c.base;
    EXPECT_EQ(close_dataset(state), 0);
    for (const char* ext : {"lst", "xtr", "ytr", "xyl"})
      EXPECT_TRUE(file_exists(dir / (std::string(c.prefix) + ext))) << c.base << " " << ext;
  }
}

TEST(OpenDataset, MissingModeLeavesThatFileClosed) {
  ScratchFolder dir;
  BuildConfig config;
  DatasetState state;
  ASSERT_EQ(open_dataset(state, config, dir / "set", nullptr, "wb+", nullptr, "w+"), 0);
  EXPECT_FALSE(state.lst_fp);
  EXPECT_TRUE(state.xtr_writer);
  EXPECT_FALSE(state.ytr_writer);
  EXPECT_TRUE(state.xyl_fp);
  close_dataset(state);
  // A null mode neither opens nor creates its file.
  EXPECT_FALSE(file_exists(dir / "set.lst"));
  EXPECT_FALSE(file_exists(dir / "set.ytr"));
}

TEST(OpenDataset, FailureClosesWhatWasOpened) {
  // The list cannot be read: nothing else is created.
  {
    ScratchFolder dir;
    BuildConfig config;
    DatasetState state;
    // Mode r on a missing list fails first, so the loop never reaches xtr.
    EXPECT_EQ(open_dataset(state, config, dir / "set", "r", "wb+", "wb+", "w+"), -1);
    EXPECT_FALSE(file_exists(dir / "set.xtr"));
    // A folder of that name is no list either.
    std::filesystem::create_directories(dir / "set.lst");
    EXPECT_EQ(open_dataset(state, config, dir / "set", "r", "wb+", "wb+", "w+"), -1);
    EXPECT_FALSE(file_exists(dir / "set.xtr"));
  }
  // xtr cannot be created: lst was created already and is closed again.
  {
    ScratchFolder dir;
    // A folder standing where xtr should be makes its open fail after lst was already created by
    // w+.
    std::filesystem::create_directories(dir / "set.xtr");
    BuildConfig config;
    DatasetState state;
    EXPECT_EQ(open_dataset(state, config, dir / "set", "w+", "wb+", "wb+", "w+"), -1);
    EXPECT_FALSE(state.lst_fp || state.xtr_writer || state.ytr_writer || state.xyl_fp);
    // The created list stays on disk, while ytr, which comes after xtr in order, is never made.
    EXPECT_TRUE(file_exists(dir / "set.lst"));
    EXPECT_FALSE(file_exists(dir / "set.ytr"));
  }
}

// Deferred, the files a mode would create or empty are checked and left
// alone until open_deferred_files, which also drops the old description.
TEST(OpenDatasetDeferred, TouchesNothingUntilTheFilesAreOpened) {
  ScratchFolder dir;
  e2e::write_file(dir / "set.lst", "rec.csv\n");
  e2e::write_file(dir / "set.xtr", "old windows");
  e2e::write_file(dir / "set.json", "{}");
  BuildConfig config;
  DatasetState state;
  // Only the r list opens now; the three w modes are checked and kept waiting.
  ASSERT_EQ(open_dataset_deferred(state, config, dir / "set", "r", "wb+", "wb+", "w+"), 0);
  EXPECT_TRUE(state.lst_fp);  // read at once
  EXPECT_FALSE(state.xtr_writer || state.ytr_writer || state.xyl_fp);
  EXPECT_TRUE(dataset_deferred(state));
  EXPECT_EQ(e2e::read_file(dir / "set.xtr"), "old windows");
  EXPECT_FALSE(file_exists(dir / "set.ytr"));
  EXPECT_TRUE(file_exists(dir / "set.json"));

  ASSERT_EQ(open_deferred_files(state), 0);
  EXPECT_FALSE(dataset_deferred(state));
  EXPECT_TRUE(state.xtr_writer && state.ytr_writer && state.xyl_fp);
  // After the deferred opens, w+ has emptied the old xtr and created ytr, and set.json is removed
  // because write_base is empty.
  EXPECT_EQ(e2e::read_file(dir / "set.xtr"), "");
  EXPECT_TRUE(file_exists(dir / "set.ytr"));
  EXPECT_FALSE(file_exists(dir / "set.json"));
  EXPECT_EQ(open_deferred_files(state), 0);  // nothing waits any more
  close_dataset(state);
}

TEST(OpenDatasetDeferred, RefusesWhatCouldNotBeOpenedAsAnOpenWould) {
  struct Case {
    const char* name;
    const char* base;        // below the scratch folder
    const char* in_the_way;  // a folder made there first, or nullptr
  } const cases[] = {
      {"missing folder", "nodir/set", nullptr},
      {"a folder named as the index", "set", "set.xyl"},
      {"a file where the folder should be", "plain/set", nullptr},
  };
  // Each case makes a deferred w+ fail the may-write check: a missing folder, a folder where the
  // index file should be, or a plain file where a folder should be.
  for (const Case& c : cases) {
    ScratchFolder dir;
    // plain is made as a file in every case, but only the third case puts it in the path.
    e2e::write_file(dir / "plain", "");
    if (c.in_the_way != nullptr) std::filesystem::create_directories(dir / c.in_the_way);
    std::string captured;
    capture_diagnostics(&captured);
    BuildConfig config;
    DatasetState state;
    EXPECT_EQ(open_dataset_deferred(state, config, dir / c.base, "w+", "wb+", "wb+", "w+"), -1)
        << c.name;
    capture_diagnostics(nullptr);
    // The refusal uses the same dataset file report as a failed open.
    EXPECT_NE(captured.find("dataset file cannot be written"), std::string::npos) << captured;
    // No file is created in any case, the list included, because every w mode was only checked and
    // never opened.
    EXPECT_FALSE(file_exists(dir / "set.lst")) << c.name;
    EXPECT_FALSE(file_exists(dir / "set.xtr")) << c.name;
  }
}

TEST(CloseDataset, SafeTwiceAndKeepsWhatWasWritten) {
  ScratchFolder dir;
  BuildConfig config;
  DatasetState state;
  ASSERT_EQ(open_dataset(state, config, dir / "set", "w+", "wb+", "wb+", "w+"), 0);
  std::fputs("rec.csv,1,1\n", state.lst_fp.get());
  state.xtr_writer.append("abc", 3);
  // Closing flushes the buffered list line and window bytes to disk; the second call finds nothing
  // open and returns 0.
  EXPECT_EQ(close_dataset(state), 0);
  EXPECT_EQ(close_dataset(state), 0);
  EXPECT_FALSE(state.write_failed);
  EXPECT_EQ(e2e::read_file(dir / "set.lst"), "rec.csv,1,1\n");
  EXPECT_EQ(e2e::read_file(dir / "set.xtr"), "abc");
}

// Data still buffered when the dataset closes and then lost (a full disk) is
// reported by the file's name; a stream only read is never reported.
TEST(CloseDataset, ReportsWrittenStreamsThatFailToClose) {
  ScratchFolder dir;
  e2e::write_file(dir / "set.lst", "rec.csv\n");
  // Writes into /dev/full succeed while they are buffered and fail with no space when flushed, so
  // the loss shows only at close.
  ASSERT_EQ(symlink("/dev/full", (dir / "set.xyl").c_str()), 0);
  ASSERT_EQ(symlink("/dev/full", (dir / "set.ytr").c_str()), 0);
  BuildConfig config;
  DatasetState state;
  // The list is opened with r, so it closes without being checked and is never reported.
  ASSERT_EQ(open_dataset(state, config, dir / "set", "r", "wb+", "wb+", "w+"), 0);
  std::fputs("rec.csv,0,0,0\n", state.xyl_fp.get());
  state.ytr_writer.append("abcd", 4);
  testing::internal::CaptureStdout();
  EXPECT_EQ(close_dataset(state), -1);
  // The messages come in close order, ytr before xyl, on standard output.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "sigprep : " + (dir / "set.ytr") +
                                                        ", not written.\n"
                                                        "sigprep : " +
                                                        (dir / "set.xyl") + ", not written.\n");
  EXPECT_TRUE(state.write_failed);
  // The failed streams were marked not writable, so a second close reports nothing and returns 0.
  EXPECT_EQ(close_dataset(state), 0);
}

}  // namespace
}  // namespace sigprep

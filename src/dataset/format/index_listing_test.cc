/*
 * Tests print_index and accept_y_option through what they print on standard output, using index
 * files written into a scratch folder. listing_of runs print_index with a default configuration
 * and returns its captured output. The diagnostics go to standard error, so only the rows and the
 * "sigprep : " not-opened line are compared. The cases cover long paths, quoted commas, short
 * lines, mixed line ends, a missing index and a folder standing where the index should be.
 */
#include "dataset/format/index_listing.h"

#include <gtest/gtest.h>

#include <string>

#include "support/scratch_files.h"

namespace sigprep {
namespace {

using e2e::ScratchFolder;
using e2e::write_file;

// Hands back the return value through `result` so a test can check both the value and the captured
// text.
std::string listing_of(const std::string& lst_file, int* result) {
  BuildConfig config;
  testing::internal::CaptureStdout();
  *result = print_index(config, lst_file);
  return testing::internal::GetCapturedStdout();
}

TEST(PrintIndex, ReadsLinesWholeWhateverTheirLengthAndLineEnd) {
  ScratchFolder dir;
  // A path of 300 characters must come out as one row, not in pieces.
  const std::string long_path = "/data/" + std::string(294, 'p');
  // With "%40s" the 300-character path is printed whole. The "c.csv" line splits into only three
  // fields and must leave no row. The "d.csv" line has no line end and must still be listed.
  write_file(dir / "set.xyl", long_path + ",12,0,0\r\n" +
                                  "\"a,b.csv\",3,7200,300\r\n"  // quotes protect the comma
                                  "c.csv,1,9,\r\n"              // trailing comma: 3 fields
                                  "d.csv,x,y,z");               // last line without line end
  int result = -1;
  const std::string out = listing_of(dir / "set.lst", &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(out, long_path + ",   12,          0,        0\n" +
                     "                               \"a,b.csv\",    3,       7200,      300\n"
                     "                                   d.csv,    x,          y,        z\n");
}

TEST(PrintIndex, MissingIndexIsNamedByItsOwnPath) {
  ScratchFolder dir;
  // The list exists, but the index "set.xyl" does not; the message names the index path.
  write_file(dir / "set", "the list itself is never read\n");
  int result = 0;
  const std::string out = listing_of(dir / "set", &result);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(out, "sigprep : " + (dir / "set.xyl") + ", not opened.\n");
}

TEST(PrintIndex, FolderInPlaceOfIndexIsNotOpened) {
  ScratchFolder dir;
  // Writing "set.xyl/inner" makes "set.xyl" a folder, so opening it as the index fails.
  write_file(dir / "set.xyl/inner", "");
  int result = 0;
  const std::string out = listing_of(dir / "set.lst", &result);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(out, "sigprep : " + (dir / "set.xyl") + ", not opened.\n");
}

TEST(YCommand, DoesNothingAndSucceeds) {
  ScratchFolder dir;
  BuildConfig config;
  testing::internal::CaptureStdout();
  const int missing = accept_y_option(config, dir / "absent.lst");
  // Neither an absent list nor a folder changes the result, because neither argument is ever
  // looked at.
  const int folder = accept_y_option(config, dir.path());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(folder, 0);
}

}  // namespace
}  // namespace sigprep

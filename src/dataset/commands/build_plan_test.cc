#include "dataset/commands/build_plan.h"

#include <gtest/gtest.h>

#include <string>

#include "support/bytes.h"
#include "support/scratch_files.h"

namespace sigprep {
namespace {

TEST(RenumberLabels, RewritesOnlyTheBuildsPartOfTheLabelFile) {
  e2e::ScratchFolder dir;
  const std::string ytr = dir / "set.ytr";
  // Two old labels, then the build's: ids 1 and 2 become 2 and 1.
  e2e::write_file(ytr, e2e::i32le({1, 2, 0, 1, 2, 2, 0}));
  EXPECT_EQ(renumber_labels(ytr, 2, {0, 2, 1}), 0);
  EXPECT_EQ(e2e::read_file(ytr), e2e::i32le({1, 2, 0, 2, 1, 1, 0}));
  // No id changes: the file is not even opened.
  EXPECT_EQ(renumber_labels(dir / "missing.ytr", 0, {0, 1, 2}), 0);
  EXPECT_EQ(renumber_labels(dir / "missing.ytr", 0, {0, 2, 1}), -1);
}

}  // namespace
}  // namespace sigprep

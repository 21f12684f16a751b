#include "dataset/labels/fall_trial_rest.h"

#include <gtest/gtest.h>

namespace sigprep {
namespace {

// Only a window labelled 0 of a fall trial is touched: dropped, or given
// the rest's class; an event's window and every window of a recording
// without an event keep their label.
TEST(FallTrialRest, OnlyTheRestOfAFallTrialChanges) {
  const struct {
    FallTrialRest kind;
    bool fall_trial;
    std::int32_t label;
    bool kept;
    std::int32_t result;
  } cases[] = {
      {FallTrialRest::kNone, true, 0, true, 0},   {FallTrialRest::kNone, true, 2, true, 2},
      {FallTrialRest::kDrop, true, 0, false, 0},  {FallTrialRest::kDrop, true, 1, true, 1},
      {FallTrialRest::kDrop, false, 0, true, 0},  {FallTrialRest::kClass, true, 0, true, 7},
      {FallTrialRest::kClass, true, 3, true, 3},  {FallTrialRest::kClass, false, 0, true, 0},
  };
  for (const auto& c : cases) {
    std::int32_t label = c.label;
    EXPECT_EQ(apply_trial_rest({c.kind, 7}, c.fall_trial, &label), c.kept)
        << static_cast<int>(c.kind) << " " << c.fall_trial << " " << c.label;
    if (c.kept) {
      EXPECT_EQ(label, c.result);
    }
  }
}

}  // namespace
}  // namespace sigprep

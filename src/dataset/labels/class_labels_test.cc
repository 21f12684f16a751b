/*
 * Checks ClassRegistry's ids across four cases: a closed CLASSES order, open numbering by the
 * order names are met, an append's fixed old names followed by new names, and a duplicate fixed
 * name. Each case feeds names through id_of in the windowing's order, compares the ids handed out,
 * then compares final_names. It also checks that final_id sends each id handed out to the position
 * of the same name.
 */
#include "dataset/labels/class_labels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dataset/recording/event_span.h"
#include "support/bytes.h"
#include "support/scratch_files.h"

namespace sigprep {
namespace {

TEST(ClassRegistry, IdsFromClassesFromSortedNamesAndAfterAnOldDataset) {
  // `ids_while_built` is in the same order as `met`, and 0 marks a name a closed registry refuses.
  struct Case {
    const char* name;
    std::vector<std::string> fixed;
    bool closed;
    std::vector<std::string> met;  // in the order the windowing meets them
    std::vector<std::int32_t> ids_while_built;
    std::vector<std::string> final_names;
  };
  const Case cases[] = {
      {"CLASSES fixes the order, others get 0",
       {"FALL", "ALERT"},
       true,
       {"ALERT", "OTHER", "FALL"},
       {2, 0, 1},
       {"FALL", "ALERT"}},
      {"sorted names of the span files",
       {},
       false,
       {"T20", "T01", "T20", "D05"},
       {1, 2, 1, 3},
       {"D05", "T01", "T20"}},
      {"an append keeps old ids, new names after them sorted",
       {"T20", "T01"},
       false,
       {"T30", "T01", "T02"},
       {3, 2, 4},
       {"T20", "T01", "T02", "T30"}},
      {"a name given twice keeps its first id",
       {"A", "B", "A"},
       true,
       {"A", "B"},
       {1, 2},
       {"A", "B"}},
  };
  for (const Case& c : cases) {
    ClassRegistry registry(c.fixed, c.closed);
    std::vector<std::int32_t> ids;
    for (const std::string& name : c.met) ids.push_back(registry.id_of(name));
    EXPECT_EQ(ids, c.ids_while_built) << c.name;
    std::vector<std::int32_t> final_id;
    EXPECT_EQ(registry.final_names(&final_id), c.final_names) << c.name;
    // Every id given maps to the final id of its name.
    for (std::size_t i = 0; i < c.met.size(); ++i) {
      // An id of 0 labels nothing and has no final id to check.
      if (ids[i] == 0) continue;
      ASSERT_LT(static_cast<std::size_t>(ids[i]), final_id.size()) << c.name;
      const std::int32_t final = final_id[static_cast<std::size_t>(ids[i])];
      ASSERT_GE(final, 1) << c.name;
      // Final ids start at 1, so the name sits at final - 1.
      EXPECT_EQ(c.final_names[static_cast<std::size_t>(final - 1)], c.met[i]) << c.name;
    }
  }
}

}  // namespace
}  // namespace sigprep

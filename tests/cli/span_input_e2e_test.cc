// Span files that do not say what they seem to are told: a row that is no
// number or lies beyond an int (read as 0, or wrapped), and a class name of
// bytes that are not UTF-8 (which the description cannot keep, so an append
// would give the class a second id).
#include <gtest/gtest.h>

#include <string>

#include "support/fault_support.h"
#include "support/run_binary.h"
#include "support/scratch_files.h"

namespace sigprep::e2e {
namespace {

TEST(SpanInput, RowsThatAreNoNumberOrBeyondAnIntAreTold) {
  struct Case {
    const char* name;
    std::string span;
    std::string told;  // empty: nothing about the rows
  } const cases[] = {
      {"last row beyond an int", "1,T20,3,4294967301\n",
       "rec/a.csi:1: the event's last row '4294967301' does not fit a whole number (-2147483648 "
       "to 2147483647); it is read as 5"},
      {"first row beyond an int", "1,T20,-4294967290,8\n",
       "rec/a.csi:1: the event's first row '-4294967290' does not fit a whole number"},
      {"first row no number", "1,T20,abc,8\n",
       "rec/a.csi:1: the event's first row 'abc' is no number; it is read as 0"},
      {"last row no number, on the second line", "# from the sheet\n1,T20,3,x9\n",
       "rec/a.csi:2: the event's last row 'x9' is no number; it is read as 0"},
      {"header line", "subject,task,start,end\n", ""},
      {"rows to the end", "1,T20,3,end\n", ""},
      {"ordinary rows", "1,T20,3,8\n", ""},
  };
  for (const char* labels : {"", "LABELS class\n"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (labels[0] != '\0' ? ", class labels" : ""));
      ScratchFolder dir;
      write_file(dir / "sigprep.cnf", std::string("WINDOW_SIZE 3\n") + labels);
      write_file(dir / "rec/a.csv", small_recording(1, 12));
      write_file(dir / "rec/a.csi", c.span);
      write_file(dir / "set.lst", "rec/a.csv\n");
      const RunResult r = run_in(dir.path(), {"-l", "set.lst"});
      EXPECT_EQ(r.exit_status, 0);
      if (c.told.empty()) {
        EXPECT_EQ(r.err.find("row '"), std::string::npos) << r.err;
      } else {
        EXPECT_NE(r.err.find("sigprep: warning: " + c.told), std::string::npos) << r.err;
      }
    }
  }
}

TEST(SpanInput, ClassNameThatIsNotUtf8IsPassedOverAndTold) {
  ScratchFolder dir;
  write_file(dir / "sigprep.cnf", "WINDOW_SIZE 3\nLABELS class\n");
  write_file(dir / "rec/a.csv", small_recording(1, 12));
  write_file(dir / "rec/a.csi", "1,f\xe9ll,3,8\n1,walk,9,11\n");
  write_file(dir / "rec/b.csv", small_recording(30, 12));
  write_file(dir / "rec/b.csi", "1,f\xe9ll,2,6\n1,walk,7,9\n");
  write_file(dir / "set.lst", "rec/a.csv\n");
  RunResult r = run_in(dir.path(), {"-l", "set.lst"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_NE(r.err.find("sigprep: warning: rec/a.csi:1: the class name is not UTF-8 text; the "
                       "line is passed over: save the span file as UTF-8"),
            std::string::npos)
      << r.err;
  write_file(dir / "new.lst", "rec/b.csv\n");
  r = run_in(dir.path(), {"-a", "new.lst", "set.lst"});
  EXPECT_EQ(r.exit_status, 0);
  // One class, one id, across the append.
  const std::string json = read_file(dir / "new.json");
  EXPECT_NE(json.find("\"classes\": [\n    \"walk\"\n  ]"), std::string::npos) << json;
}

}  // namespace
}  // namespace sigprep::e2e

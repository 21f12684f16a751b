#include "util/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace sigprep {
namespace {

TEST(TrimLineEnd, CutsAtFirstCarriageReturnOrLineFeed) {
  struct Case {
    std::string line;
    std::string want;
  } cases[] = {
      {"a,b,c\r\n", "a,b,c"},
      {"a,b,c\n", "a,b,c"},
      {"a,b,c", "a,b,c"},  // no line end: unchanged
      {"", ""},
      {"\n", ""},
      {"\r\n", ""},
      {"one\rtwo\n", "one"},  // a CR in the middle cuts there
      {"one\ntwo\n", "one"},
      {"  padded  \n", "  padded  "},  // blanks are not line ends
  };
  for (const Case& c : cases) {
    std::string buffer = c.line;
    trim_line_end(buffer.data());
    EXPECT_EQ(std::string(buffer.c_str()), c.want) << "line: \"" << c.line << "\"";
  }
}

TEST(TrimLineEnd, WorksOnLinesOfAnyLength) {
  std::string buffer(100000, 'x');
  buffer += "\r\n";
  trim_line_end(buffer.data());
  EXPECT_EQ(std::strlen(buffer.c_str()), 100000u);
}

// Splits a copy of `line` and returns the fields found.  Also checks that the
// fields are pointers into the line and that the entries past the count were
// not written.
std::vector<std::string> split(const std::string& line, int capacity,
                               std::string* buffer_out = nullptr) {
  std::string buffer = line;
  char sentinel = 0;
  std::vector<char*> fields(static_cast<std::size_t>(capacity) + 2, &sentinel);
  const int count = split_fields(buffer.data(), fields.data(), capacity);
  EXPECT_GE(count, 0);
  EXPECT_LE(count, capacity);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    EXPECT_GE(fields[i], buffer.data()) << "field " << i << " of \"" << line << "\"";
    EXPECT_LE(fields[i], buffer.data() + buffer.size())
        << "field " << i << " of \"" << line << "\"";
    out.emplace_back(fields[i]);
  }
  for (std::size_t i = static_cast<std::size_t>(count); i < fields.size(); ++i)
    EXPECT_EQ(fields[i], &sentinel) << "entry " << i << " written for \"" << line << "\"";
  if (buffer_out) *buffer_out = buffer;
  return out;
}

TEST(SplitFields, Table) {
  struct Case {
    std::string line;
    int capacity;
    std::vector<std::string> want;
  } cases[] = {
      {"", 8, {}},
      {"one,two,three", 8, {"one", "two", "three"}},
      {"one,two,three,", 8, {"one", "two", "three"}},  // trailing comma: no empty field
      {",one", 8, {"", "one"}},
      {"one,,two", 8, {"one", "", "two"}},
      {",", 8, {""}},
      {",,", 8, {"", ""}},
      {" one , two ", 8, {" one ", " two "}},              // blanks stay
      {"\"one,two\",three", 8, {"\"one,two\"", "three"}},  // quotes kept, inner comma intact
      {"\"one,two,three", 8, {"\"one,two,three"}},         // never closed: rest of line
      {"one\"two,three\",four", 8, {"one\"two", "three\"", "four"}},  // quote mid-field is plain
      {"\"a\"\"b,c\",d", 8, {"\"a\"\"b", "c\"", "d"}},  // a doubled quote is no escape
      {"\"a\"x,y", 8, {"\"a\"x", "y"}},                 // text after the closing quote stays
      {"\"\",x", 8, {"\"\"", "x"}},
      {"one,two,three", 2, {"one", "two"}},
      {"one,two,three", 1, {"one"}},
      {"one,two\n", 8, {"one", "two\n"}},  // line ends are ordinary characters
      {"a,b\r\n", 8, {"a", "b\r\n"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(split(c.line, c.capacity), c.want)
        << "line \"" << c.line << "\" capacity " << c.capacity;
}

TEST(SplitFields, CapacityCutOverwritesTheCommaAndLeavesTheRestUnsplit) {
  std::string buffer;
  EXPECT_EQ(split("one,two,three,four", 2, &buffer), (std::vector<std::string>{"one", "two"}));
  // "one\0two\0three,four": the comma after "two" is overwritten, the rest is
  // left as it was.
  EXPECT_EQ(buffer, std::string("one\0two\0three,four", 18));
}

TEST(SplitFields, TwentyValuesWithCapacitySixteen) {
  std::string line;
  std::vector<std::string> want;
  for (int i = 0; i < 20; ++i) {
    if (i) line += ',';
    std::string value = std::to_string(i);
    value.insert(0, 1, 'v');
    line += value;
    if (i < 16) want.push_back(value);
  }
  std::string buffer;
  EXPECT_EQ(split(line, 16, &buffer), want);
  // The sixteenth field ends at its own comma; the tail is untouched.
  const std::size_t tail = buffer.find("v16");
  ASSERT_NE(tail, std::string::npos);
  EXPECT_EQ(buffer[tail - 1], '\0');
  EXPECT_EQ(buffer.substr(tail), "v16,v17,v18,v19");
}

TEST(SplitFields, LongLinesAreSplitWhole) {
  const std::string big(70000, 'x');
  EXPECT_EQ(split(big + "," + big + ",\"" + big + "," + big + "\"", 8),
            (std::vector<std::string>{big, big, "\"" + big + "," + big + "\""}));
}

TEST(ReplaceExtension, Table) {
  struct Case {
    std::string path;
    std::string extension;
    std::string want;
  } cases[] = {
      {"rec.txt", "csi", "rec.csi"},
      {"data/rec.txt", "csi", "data/rec.csi"},
      {"rec.part.2.txt", "csi", "rec.part.2.csi"},  // only the last extension goes
      {"rec", "csi", "rec.csi"},
      {"data/rec", "csi", "data/rec.csi"},
      {"rec.", "csi", "rec.csi"},
      {"", "csi", ".csi"},
      {"raw.set/rec", "csi", "raw.csi"},  // the last dot may lie in a folder name
      {"/home/u/raw.set/sub/rec", "csi", "/home/u/raw.csi"},
      {"./x", "csi", ".csi"},
      {"../x", "csi", "..csi"},
      {"set.lst", "xtr", "set.xtr"},
      {"set.lst", "", "set."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(replace_extension(c.path, c.extension), c.want)
        << "path \"" << c.path << "\" extension \"" << c.extension << "\"";
}

TEST(ReplaceExtension, DotInFolderIsToldApart) {
  const struct {
    const char* path;
    bool in_folder;
  } cases[] = {
      {"./set", true},          {"../set", true},        {"runs/v1.2/set", true},
      {"/data/kfall.v2/s", true}, {"set", false},        {"set.lst", false},
      {"./set.lst", false},     {"runs/v1.2/set.lst", false}, {".hidden", false},
      {"runs/.set", false},     {"/abs/set", false},     {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(extension_dot_in_folder(c.path), c.in_folder) << "path \"" << c.path << "\"";
}

TEST(ReplaceExtension, LongPathsAreNotTruncated) {
  const std::string folder = "/tmp/" + std::string(400, 'd') + "/";
  const std::string stem = folder + std::string(300, 'n');
  EXPECT_EQ(replace_extension(stem + ".csv", "csi"), stem + ".csi");
  EXPECT_EQ(replace_extension(stem, "lst"), stem + ".lst");
  EXPECT_EQ(replace_extension(stem + ".csv", "xtr").size(), stem.size() + 4);
}

}  // namespace
}  // namespace sigprep

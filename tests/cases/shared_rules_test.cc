// The rules the binary shares with the Python package, held to the table of
// cases the Python tests read too (shared_rules.tsv beside this file): how a
// number is read, how a name is derived by its extension, which names a
// selector takes and in which order a folder search visits them, which lines
// are data lines and what a row parser reads from one, and how span, list and
// index lines are read (and the list and index lines written).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "config/build_config.h"
#include "dataset/format/dataset_format.h"
#include "dataset/recording/event_span.h"
#include "dataset/recording/row_parser.h"
#include "support/scratch_files.h"
#include "util/c_number.h"
#include "util/folder_walk.h"
#include "util/text.h"

namespace sigprep {
namespace {

// One data line of the table: where it stands in the file, for failure messages, and its
// tab-separated fields.
struct Case {
  // Counted from 1 over every line, comments and blanks included, so it matches the file's own
  // numbering.
  int line = 0;
  std::vector<std::string> fields;  // after the rule's name, escapes resolved
};

// Bytes outside 0-9 are folded to lower case with bit 0x20 and read as letters, so 'B' and 'b'
// both give 11. A byte that is not a hex digit gives a meaningless value, not an error.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// \t \n \r \v \f \0 \\ and \xHH stand for their byte.
std::string unescape(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // A backslash at the very end of a field has nothing to escape and is kept.
    if (field[i] != '\\' || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    const char code = field[++i];
    switch (code) {
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 'v': out += '\v'; break;
      case 'f': out += '\f'; break;
      // An embedded NUL lets the table test parsers that read the line as a C string and stop
      // there.
      case '0': out += '\0'; break;
      // Exactly two digits follow the x, for example 4 and 1 give 4*16+1 = 65. The i += 2 and the
      // loop's ++i step past both digits.
      case 'x':
        out += static_cast<char>(hex_digit(field[i + 1]) * 16 + hex_digit(field[i + 2]));
        i += 2;
        break;
      // Any other escaped byte stands for itself, so a doubled backslash gives one backslash.
      default: out += code; break;
    }
  }
  return out;
}

// The table's cases by rule.
std::map<std::string, std::vector<Case>> read_cases() {
  std::map<std::string, std::vector<Case>> cases;
  // SIGPREP_SOURCE_DIR points the test at the table in the source tree, wherever the test binary
  // runs.
  std::ifstream in(std::string(SIGPREP_SOURCE_DIR) + "/tests/cases/shared_rules.tsv");
  // A table that cannot be opened fails here and yields an empty map, so every rule test then
  // fails in cases_of as well.
  EXPECT_TRUE(in) << "the table of shared cases cannot be read";
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    if (text.empty() || text[0] == '#') continue;
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Splits on every tab, so adjacent tabs give empty fields. The text after the last tab becomes
    // the final field.
    for (std::size_t tab; (tab = text.find('\t', start)) != std::string::npos; start = tab + 1)
      fields.push_back(unescape(text.substr(start, tab - start)));
    fields.push_back(unescape(text.substr(start)));
    // The rule name is unescaped like the other fields and then removed, so fields[0] is the
    // rule's first argument.
    const std::string rule = fields.front();
    fields.erase(fields.begin());
    cases[rule].push_back(Case{number, fields});
  }
  return cases;
}

const std::map<std::string, std::vector<Case>>& all_cases() {
  // A function-local static, so the table is read once, on first use, and shared by every test.
  static const auto cases = read_cases();
  return cases;
}

// The cases of `rule`, each with the field count the rule takes.
std::vector<Case> cases_of(const std::string& rule, std::size_t fields) {
  const auto found = all_cases().find(rule);
  // A rule absent from the table counts as a failure, so no rule test can pass by checking
  // nothing.
  EXPECT_NE(found, all_cases().end()) << "no " << rule << " case in the table";
  if (found == all_cases().end()) return {};
  // A case with the wrong field count is reported with its table line.
  for (const Case& c : found->second)
    EXPECT_EQ(c.fields.size(), fields) << "line " << c.line << " of the table";
  return found->second;
}

// The table answers only "yes" or "no"; anything else fails and reads as no.
bool yes(const std::string& field) {
  EXPECT_TRUE(field == "yes" || field == "no") << field;
  return field == "yes";
}

// Splits on whitespace; the walk and row cases use it for lists of names and values. An empty
// field gives no words.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// Compares by bit pattern, so rounding must agree exactly and 0.0 differs from -0.0. Any NaN
// matches any NaN.
template <typename T, typename Bits>
bool same_bits_or_both_nan(T got, T want) {
  if (std::isnan(want)) return std::isnan(got);
  Bits a, b;
  std::memcpy(&a, &got, sizeof a);
  std::memcpy(&b, &want, sizeof b);
  return a == b;
}

// A rule name that no test below reads fails here, so a rule added to the table cannot go
// unchecked.
TEST(SharedRules, EveryRuleOfTheTableIsChecked) {
  for (const auto& [rule, cases] : all_cases()) {
    EXPECT_TRUE(rule == "atoi" || rule == "atof" || rule == "extension" ||
                rule == "dot_in_folder" || rule == "selector" || rule == "walk" ||
                rule == "data_line" || rule == "row1" || rule == "row2" || rule == "span" ||
                rule == "list" || rule == "index")
        << "unknown rule '" << rule << "' at line " << cases.front().line;
  }
}

TEST(SharedRules, Atoi) {
  for (const Case& c : cases_of("atoi", 2)) {
    // The expected value is strtoll of the second field, so c_atoi must read the first field as
    // the C library reads the second.
    EXPECT_EQ(c_atoi(c.fields[0].c_str()), std::strtoll(c.fields[1].c_str(), nullptr, 10))
        << "line " << c.line;
  }
}

TEST(SharedRules, Atof) {
  for (const Case& c : cases_of("atof", 2)) {
    const double got = c_atof(c.fields[0].c_str());
    // The reference is strtod of the expected text, and the two values must have the same bits.
    const double want = std::strtod(c.fields[1].c_str(), nullptr);
    EXPECT_TRUE((same_bits_or_both_nan<double, std::uint64_t>(got, want)))
        << "line " << c.line << ": " << got << " != " << want;
  }
}

TEST(SharedRules, Extension) {
  for (const Case& c : cases_of("extension", 3))
    EXPECT_EQ(replace_extension(c.fields[0], c.fields[1]), c.fields[2]) << "line " << c.line;
}

TEST(SharedRules, DotInFolder) {
  for (const Case& c : cases_of("dot_in_folder", 2))
    EXPECT_EQ(extension_dot_in_folder(c.fields[0]), yes(c.fields[1])) << "line " << c.line;
}

TEST(SharedRules, Selector) {
  for (const Case& c : cases_of("selector", 3)) {
    EXPECT_EQ(selector_matches(c.fields[0].c_str(), c.fields[1]), yes(c.fields[2]))
        << "line " << c.line;
  }
}

TEST(SharedRules, Walk) {
  for (const Case& c : cases_of("walk", 3)) {
    // A fresh scratch folder for each case, so files from one case never appear in the next.
    e2e::ScratchFolder dir;
    // Only the names matter to the walk, so every file gets the same small content.
    for (const std::string& file : words(c.fields[1])) e2e::write_file(dir / file, "0,1,2\n");
    std::vector<std::string> found;
    walk_folder(dir.path(), c.fields[0].c_str(), true,
                [&](const std::string& path, const std::string&) {
                  // Drops the folder path and the separator after it, so results compare with the
                  // plain names in the table.
                  found.push_back(path.substr(dir.path().size() + 1));
                });
    // The comparison is in order, so the table fixes the order of the visit, not only the set of
    // names.
    EXPECT_EQ(found, words(c.fields[2])) << "line " << c.line;
  }
}

TEST(SharedRules, DataLine) {
  for (const Case& c : cases_of("data_line", 2))
    EXPECT_EQ(is_data_line(c.fields[0].c_str()), yes(c.fields[1])) << "line " << c.line;
}

TEST(SharedRules, Rows) {
  // Both row rules share one table layout: row1 cases go to parse_row_scaled_int, row2 cases to
  // parse_row_float.
  for (const auto& [rule, parse] : {std::pair{"row1", &parse_row_scaled_int},
                                    std::pair{"row2", &parse_row_float}}) {
    for (const Case& c : cases_of(rule, 2)) {
      std::string line = c.fields[0];  // parsed in place, cut at a NUL as read
      SensorRow row{};
      RowFlaws flaws;
      const int result = parse(line.data(), &row, &flaws);
      // A rejected line must return -1, and the row is then not inspected.
      if (c.fields[1] == "rejected") {
        EXPECT_EQ(result, -1) << rule << " line " << c.line;
        continue;
      }
      ASSERT_GE(result, 0) << rule << " line " << c.line;
      const std::vector<std::string> want = words(c.fields[1]);
      ASSERT_EQ(want.size(), 6u) << "line " << c.line;
      for (int k = 0; k < 6; ++k) {
        // strtof turns the expected text into a float, and the parser's value must have exactly
        // the same bits.
        const float expected = std::strtof(want[k].c_str(), nullptr);
        EXPECT_TRUE((same_bits_or_both_nan<float, std::uint32_t>(row.value[k], expected)))
            << rule << " line " << c.line << " value " << k << ": " << row.value[k]
            << " != " << expected;
      }
    }
  }
}

TEST(SharedRules, SpanLines) {
  for (const Case& c : cases_of("span", 5)) {
    const std::string& kind = c.fields[1];
    std::string line = c.fields[0];  // cut in place, read as a C string
    SpanLine got;
    // "none" marks a line that is no span line.
    if (kind == "none") {
      EXPECT_EQ(parse_span_line(line.data(), &got), -1) << "line " << c.line;
      continue;
    }
    ASSERT_EQ(parse_span_line(line.data(), &got), 0) << "line " << c.line;
    EXPECT_EQ(got.activity, kind == "activity") << "line " << c.line;
    EXPECT_EQ(got.span.event_start, std::strtol(c.fields[2].c_str(), nullptr, 10))
        << "line " << c.line;
    // "end" means the span runs to the recording's end. It must be stored as to_end, with
    // event_end set to kSpanToEnd.
    const bool to_end = c.fields[3] == "end";
    EXPECT_EQ(got.span.to_end, to_end) << "line " << c.line;
    EXPECT_EQ(got.span.event_end,
              to_end ? kSpanToEnd : std::strtol(c.fields[3].c_str(), nullptr, 10))
        << "line " << c.line;
    EXPECT_EQ(std::string(got.class_name), c.fields[4]) << "line " << c.line;
    // An event build takes the same span and passes over an activity span.
    std::string again = c.fields[0];
    EventSpan event;
    EXPECT_EQ(parse_span_line(again.data(), &event), kind == "activity" ? -1 : 0)
        << "line " << c.line;
    if (kind == "event") {
      EXPECT_EQ(event.event_start, got.span.event_start) << "line " << c.line;
      EXPECT_EQ(event.event_end, got.span.event_end) << "line " << c.line;
    }
  }
}

TEST(SharedRules, ListLines) {
  BuildConfig config;  // counts no line gives: told apart from any in the table
  config.file_repeat_count = -101;
  config.block_repeat_count = -102;
  for (const Case& c : cases_of("list", 5)) {
    std::string line = c.fields[0];
    ListEntry entry;
    const int result = parse_list_line(line.data(), config, &entry);
    if (!yes(c.fields[1])) {
      EXPECT_EQ(result, -1) << "line " << c.line;
      continue;
    }
    ASSERT_EQ(result, 0) << "line " << c.line;
    EXPECT_EQ(std::string(entry.path), c.fields[2]) << "line " << c.line;
    // "-" means the line gives no count, so the entry must carry the configuration's count.
    const auto count = [](const std::string& field, int given) {
      return field == "-" ? given : std::atoi(field.c_str());
    };
    EXPECT_EQ(entry.file_repeat_count, count(c.fields[3], config.file_repeat_count))
        << "line " << c.line;
    EXPECT_EQ(entry.block_repeat_count, count(c.fields[4], config.block_repeat_count))
        << "line " << c.line;
  }
}

TEST(SharedRules, IndexLines) {
  for (const Case& c : cases_of("index", 6)) {
    std::string line = c.fields[0];
    // Preset so that a rejected line can be seen to leave the path alone.
    std::string path = "untouched";
    const int result = index_line_path(line.data(), &path);
    if (!yes(c.fields[1])) {
      EXPECT_EQ(result, -1) << "line " << c.line;
      EXPECT_EQ(path, "untouched") << "line " << c.line;
      continue;
    }
    ASSERT_EQ(result, 0) << "line " << c.line;
    EXPECT_EQ(path, c.fields[2]) << "line " << c.line;
    // Written back from the path and the numbers, it is the line.
    const IndexRecord record{std::strtoll(c.fields[3].c_str(), nullptr, 10),
                             std::strtoll(c.fields[4].c_str(), nullptr, 10),
                             std::strtoll(c.fields[5].c_str(), nullptr, 10)};
    // write_index_line writes to a FILE*, so a temporary file captures the bytes, which are read
    // back after the rewind.
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    ASSERT_GT(write_index_line(out, path, record), 0) << "line " << c.line;
    std::rewind(out);
    std::string written;
    for (int byte; (byte = std::fgetc(out)) != EOF;) written += static_cast<char>(byte);
    std::fclose(out);
    std::string want = c.fields[0];
    while (!want.empty() && (want.back() == '\n' || want.back() == '\r')) want.pop_back();
    EXPECT_EQ(written, want + "\n") << "line " << c.line;
  }
}

}  // namespace
}  // namespace sigprep

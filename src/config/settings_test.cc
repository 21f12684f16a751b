#include "config/settings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <string>

namespace sigprep {
namespace {

// A value other than the default that every setting of its type accepts.
std::string other_value(const Setting& setting) {
  switch (setting.type) {
    case SettingType::kWhole:
      return "7";
    case SettingType::kDecimal:
      return "2.5";
    case SettingType::kWord:
      return setting.words.back();
    case SettingType::kNames:
      break;
  }
  return "b,a";
}

// A line of each setting sets that setting alone, reads back as written and
// is echoed under its own name: a table entry wired to another setting's
// field, or to none, fails here.
TEST(Settings, EachLineSetsItsOwnSettingAloneAndEchoesIt) {
  const BuildConfig defaults;
  std::set<std::string> names;
  for (const Setting& setting : settings()) {
    EXPECT_TRUE(names.insert(setting.name).second) << setting.name << " twice";
    EXPECT_EQ(find_setting(setting.name), &setting);
    const std::string value = other_value(setting);
    ASSERT_NE(setting_value_text(setting, defaults), value) << setting.name;
    BuildConfig config;
    std::string line = std::string(setting.name) + " " + value + "\n";
    testing::internal::CaptureStdout();
    apply_config_line(config, line.data());
    std::fflush(stdout);
    const std::string echo = testing::internal::GetCapturedStdout();
    std::string lower = setting.name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(echo.rfind("  +" + lower + " : ", 0), 0u) << echo;
    EXPECT_EQ(echo.find('\n'), echo.size() - 1) << echo;
    for (const Setting& other : settings()) {
      const std::string want =
          &other == &setting ? value : setting_value_text(other, defaults);
      EXPECT_EQ(setting_value_text(other, config), want)
          << "after '" << setting.name << " " << value << "': " << other.name;
    }
  }
  EXPECT_EQ(find_setting("WINDOW_SIZES"), nullptr);
}

// --help lists every setting once, with the default a build starts from.
TEST(Settings, HelpListsEverySettingWithItsDefault) {
  testing::internal::CaptureStdout();
  print_settings_help();
  std::fflush(stdout);
  const std::string help = testing::internal::GetCapturedStdout();
  const BuildConfig defaults;
  for (const Setting& setting : settings()) {
    const std::size_t at = help.find("\n  " + std::string(setting.name) + " ");
    ASSERT_NE(at, std::string::npos) << setting.name << " in\n" << help;
    const std::string line = help.substr(at + 1, help.find('\n', at + 1) - at - 1);
    std::string value = setting_value_text(setting, defaults);
    if (value.empty()) value = "none";
    EXPECT_EQ(line.substr(line.size() - value.size() - 2), "[" + value + "]") << line;
    if (setting.type == SettingType::kWord) {
      EXPECT_NE(line.find(accepted_words(setting)), std::string::npos) << line;
    }
  }
  EXPECT_NE(help.find("(threshold, last, any or majority) [threshold]"), std::string::npos) << help;
  EXPECT_NE(help.find("\n  WINDOW_SIZE         rows per window [25]\n"), std::string::npos) << help;
}

}  // namespace
}  // namespace sigprep

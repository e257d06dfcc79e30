// Key codes and names: every mapped key has a name that reads back as the
// same code, and no two names can be mistaken for each other.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/tova_local.h"

// Follows a key through its tables: an SDL scancode maps to a scan number below 0x200, adding
// TOVA_KEY_BASE makes it a code, and tova_button_name and tova_parse_button turn the code into
// text and back. The table tests walk whole tables, so a new row is checked without further work.
// The lookup tests pin single names and codes, including ones that must fail. A null window is
// passed throughout, because keys, mouse buttons and the close event need no device list.
TEST(KeyTables, EveryScancodeRowMapsToANamedKeyThatReadsBack) {
  int32_t count;
  const TovaScancodeRow* rows = tova_scancode_rows(&count);
  // Keeps an empty or cut-off table from passing, since the loop below would then check little or
  // nothing.
  ASSERT_GT(count, 100);
  std::set<int32_t> scans, sdl_codes;
  for (int32_t i = 0; i < count; i++) {
    SCOPED_TRACE(SDL_GetScancodeName((SDL_Scancode)rows[i].sdl_scancode));
    EXPECT_GT(rows[i].scan, 0);
    EXPECT_LT(rows[i].scan, 0x200);
    EXPECT_TRUE(scans.insert(rows[i].scan).second) << "two SDL keys give one code";
    EXPECT_TRUE(sdl_codes.insert(rows[i].sdl_scancode).second);
    EXPECT_EQ(tova_scancode_to_scan(rows[i].sdl_scancode), rows[i].scan);
    int32_t code = TOVA_KEY_BASE + rows[i].scan;
    const char* name = tova_button_name(nullptr, code);
    ASSERT_NE(name, nullptr);
    int32_t back = 0;
    EXPECT_EQ(tova_parse_button(nullptr, &back, name), 1) << name;
    EXPECT_EQ(back, code) << name;
  }
  // Anything without a row gives 0, including a negative value and SDL_NUM_SCANCODES, which is one
  // past the last scancode. The loop requires each real scan number to be above 0, so 0 cannot be
  // confused with a key.
  EXPECT_EQ(tova_scancode_to_scan(SDL_SCANCODE_UNKNOWN), 0);
  EXPECT_EQ(tova_scancode_to_scan(-1), 0);
  EXPECT_EQ(tova_scancode_to_scan(SDL_NUM_SCANCODES), 0);
}

TEST(KeyTables, EveryMappedKeyHasARealName) {
  int32_t count;
  const TovaScancodeRow* rows = tova_scancode_rows(&count);
  for (int32_t i = 0; i < count; i++) {
    const char* name = tova_button_name(nullptr, TOVA_KEY_BASE + rows[i].scan);
    // A code without a name gets a hexadecimal text, which reads back correctly and so passes the
    // test above. Here a mapped key must have a proper name.
    EXPECT_NE(strncmp(name, "0x", 2), 0) << SDL_GetScancodeName((SDL_Scancode)rows[i].sdl_scancode);
  }
}

TEST(KeyTables, EveryBuiltInNameGivesItsCode) {
  int32_t count;
  const TovaKeyNameRow* rows = tova_builtin_key_rows(&count);
  // Pins the size of the table: adding or removing a built-in name means changing this number too.
  EXPECT_EQ(count, 98);
  for (int32_t i = 0; i < count; i++) {
    int32_t code = 0;
    EXPECT_EQ(tova_parse_button(nullptr, &code, rows[i].name), 1) << rows[i].name;
    EXPECT_EQ(code, TOVA_KEY_BASE + rows[i].scan) << rows[i].name;
  }
}

TEST(KeyTables, EveryCodeNameReadsBackAsTheSameCode) {
  // Covers all 512 scan numbers, mapped or not. One without a name, such as 0x7f, is written as
  // "0x7f" and must parse back to the same code.
  for (int32_t scan = 0; scan < 0x200; scan++) {
    int32_t code = TOVA_KEY_BASE + scan;
    const char* name = tova_button_name(nullptr, code);
    ASSERT_NE(name, nullptr);
    int32_t back = 0;
    EXPECT_EQ(tova_parse_button(nullptr, &back, name), 1) << name;
    EXPECT_EQ(back, code) << name;
    // The name is kept for the run: asking again gives the same text.
    EXPECT_STREQ(tova_button_name(nullptr, code), name);
  }
}

TEST(KeyTables, NamesAreUniqueEvenLoosely) {
  const char* const* system = tova_system_key_names();
  std::vector<std::string> names;
  // An empty entry means the key has no system name. Left in, two of them would compare as equal
  // and fail the test.
  for (int32_t i = 0; i < 0x200; i++)
    if (system[i][0]) names.push_back(system[i]);
  for (const char* special : {"Close", "Mouse Left", "Mouse Middle", "Mouse Right"}) names.push_back(special);
  // Parsing ignores case and treats some separators alike, so two names that differ only in those
  // ways would leave one key out of reach. Each pair is compared once.
  for (size_t i = 0; i < names.size(); i++)
    for (size_t j = i + 1; j < names.size(); j++)
      EXPECT_FALSE(tova_loose_compare(names[i].c_str(), names[j].c_str())) << names[i] << " / " << names[j];
}

TEST(KeyNames, Lookups) {
  struct Case {
    const char* name;
    int32_t code;  // 0: no code
  } cases[] = {
      {"Space", 0x1039},      {" ", 0x1039},          {"Esc", 0x1001},          {"esc", 0x1001},
      {"left_ctrl", 0x101d},  {"LEFT CTRL", 0x101d}, {"Right Ctrl", 0x111d},   {"keypad enter", 0x111c},
      {"page up", 0x1149},    {"Pause", 0x1045},      {"Num Lock", 0x1145},     {"F11", 0x1057},
      {"0x1ff", 0x11ff},      {"0x0", 0x1000},        {"0x200", 0},             {"0x", 0},
      {"0x1fz", 0},           {"Close", 0xDEAD},      {"Mouse Left", 0x2000},   {"mouse right", 0x2002},
      {"Left Alt", 0x1038},   {"NoSuchKey", 0},       {"", 0},                  {"Left  Ctrl", 0},
  };
  for (const Case& c : cases) {
    // A failed lookup must leave this value alone. "0x200" fails because the largest scan number
    // is 0x1ff, "0x1fz" because of the trailing letter, and "Left  Ctrl" because two spaces do not
    // match one.
    int32_t code = 12345;
    int ok = tova_parse_button(nullptr, &code, c.name);
    EXPECT_EQ(ok, c.code != 0) << '"' << c.name << '"';
    EXPECT_EQ(code, c.code ? c.code : 12345) << '"' << c.name << '"';
  }
}

TEST(KeyNames, CodesToNames) {
  EXPECT_STREQ(tova_button_name(nullptr, 0x1039), "Space");
  EXPECT_STREQ(tova_button_name(nullptr, 0xDEAD), "Close");
  EXPECT_STREQ(tova_button_name(nullptr, 0x2001), "Mouse Middle");
  // The text holds the scan number without the key base: code 0x107f is named "0x7f", the form
  // tova_parse_button expects.
  EXPECT_STREQ(tova_button_name(nullptr, 0x1000 + 0x7f), "0x7f");
  EXPECT_EQ(tova_button_name(nullptr, 'a'), nullptr);  // typed characters have no name
  // This is a device button code, and without a window there is no device to name it after.
  EXPECT_EQ(tova_button_name(nullptr, 0x50003), nullptr);
}

TEST(KeyNames, LooseCompare) {
  EXPECT_TRUE(tova_loose_compare("left_ctrl", "Left Ctrl"));
  // Tab and underscore count as the same separator, and case is ignored. The next two checks try a
  // prefix from both sides, as a loop that stopped at the end of the shorter text would accept one
  // of them.
  EXPECT_TRUE(tova_loose_compare("A\tb", "a_B"));
  EXPECT_FALSE(tova_loose_compare("Left", "Left Ctrl"));
  EXPECT_FALSE(tova_loose_compare("Left Ctrl", "Left"));
  EXPECT_TRUE(tova_loose_compare("", ""));
}

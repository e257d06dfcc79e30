// Every save of the game killed at each of its steps, then read back by the
// game's own reader: the file is the old one or the new one. A full disk
// keeps the old file and says so. The racing lines: a damaged home copy
// yields to the data folder's, and an empty store never replaces a file.
#include <string>
#include <vector>

#include "core/con.h"
#include "core/vfs.h"
#include "session_test_util.h"
#include "shell/cfg.h"
#include "shell/results.h"
#include "shell/series.h"
#include "shell/shell.h"
#include "sim/lines.h"
#include "test_util.h"

namespace {

// One writer: set(v) puts the game in state v (1 the old, 2 the new), save()
// writes the file, read() is the game's reader of it and says which state it
// found (0 for neither).
struct SaveCase {
  const char* name;
  const char* file;  // below the home folder
  std::function<void(int)> set;
  std::function<void()> save;
  std::function<int()> read;
};

// The results' date differs from run to run.
std::string without_date(std::string text) {
  size_t at = text.find("Date=");
  if (at == std::string::npos) return text;
  size_t end = at + 5;
  while (end < text.size() && isdigit((unsigned char)text[end])) end++;
  return text.erase(at + 5, end - at - 5);
}

struct Saves : SessionTest {
  PointsSeries cup = {};
  SeriesEvent events[2] = {};
  int32_t saved_laps = 0;
  void SetUp() override {
    SessionTest::SetUp();
    settings_reset();
    saved_laps = track.layout.laps;
  }
  void TearDown() override {
    track.layout.laps = saved_laps;
    settings_reset();
    SessionTest::TearDown();
  }
  std::vector<SaveCase> cases() {
    cup.standings_path = "@cups/test.series_standings";
    cup.event_count = 2;
    cup.events = events;
    cup.robot_count = 2;
    for (int e = 0; e < 2; e++)
      for (int i = 0; i < 3; i++) events[e].finish_places[i] = (i + e) % 3;
    return {
        {"config", "config", [](int v) { cfg_xres = v == 1 ? 800 : 1024; }, [] { cfg_write_file("@config"); },
         [] {
           cfg_xres = 0;
           cfg_read_file("@config");
           return cfg_xres == 800 ? 1 : cfg_xres == 1024 ? 2 : 0;
         }},
        {"standings", "cups/test.series_standings", [this](int v) { cup.completed = v; },
         [this] { series_write_standings(&cup); },
         [this] {
           PointsSeries again = cup;
           VfsFile* f = vfs_open(cup.standings_path, "rb");
           if (!f) return 0;
           series_read_standings(&again, f);
           vfs_close(f);
           return again.completed;
         }},
        {"results", "results.txt", [](int v) { track.layout.laps = v == 1 ? 3 : 5; },
         [] { results_write_file("@results.txt"); },
         [this] {
           const std::string text = home.read("results.txt");
           return text.find("|Laps=3|") != std::string::npos ? 1 : text.find("|Laps=5|") != std::string::npos ? 2 : 0;
         }},
        {"setup", "setups/mine", [](int v) { setup_parse_key("name", v == 1 ? "Old Rider" : "New Rider"); },
         [] { setup_write_file("mine"); },
         [] {
           setup_parse_key("name", "");
           if (!setup_read_file("mine")) return 0;
           const std::string name = bike_setup.name.text;
           return name == "Old Rider" ? 1 : name == "New Rider" ? 2 : 0;
         }},
    };
  }
};

TEST_F(Saves, EachSaveKilledAtAnyStepLeavesTheOldFileOrTheNew) {
  for (const SaveCase& c : cases()) {
    SCOPED_TRACE(c.name);
    c.set(1);
    c.save();
    const std::string old_bytes = without_date(home.read(c.file));
    ASSERT_EQ(c.read(), 1);
    c.set(2);
    c.save();
    const std::string new_bytes = without_date(home.read(c.file));
    ASSERT_EQ(c.read(), 2);
    ASSERT_NE(old_bytes, new_bytes);
    int seen[3] = {};
    int steps = kill_at_every_step(
        [&] {
          home.write(c.file, old_bytes);
          c.set(2);
        },
        c.save,
        [&](int step, bool finished) {
          SCOPED_TRACE(step);
          const std::string now = without_date(home.read(c.file));
          EXPECT_TRUE(now == old_bytes || now == new_bytes);
          const int found = c.read();  // the game starting on what is left
          EXPECT_EQ(found, now == old_bytes ? 1 : 2);
          seen[found]++;
          if (finished) {
            EXPECT_EQ(found, 2);
          }
        });
    EXPECT_GE(steps, 3);
    EXPECT_GT(seen[1], 0);
    EXPECT_GT(seen[2], 0);
  }
}

TEST_F(Saves, AFullDiskIsReportedAndKeepsTheOldFile) {
  for (const SaveCase& c : cases()) {
    SCOPED_TRACE(c.name);
    c.set(1);
    c.save();
    const std::string old_bytes = home.read(c.file);
    c.set(2);
    {
      ScopedEnv full("BRAKKAN_SAVE_FAULT", "enospc");
      c.save();
    }
    EXPECT_EQ(home.read(c.file), old_bytes);
    EXPECT_EQ(c.read(), 1);
    EXPECT_FALSE(std::filesystem::exists(home.home() + "/" + c.file + ".tmp"));
    const std::string said = vfs_save_error();
    EXPECT_EQ(said, std::string("Can't save '") + c.file + "': No space left on device");
    // The console (and so the screen) has the same line.
    const int32_t last = message_ring.next == 0 ? 999 : message_ring.next - 1;
    EXPECT_EQ(std::string(message_ring.lines[last]), (said + "\n").substr(0, 127));
  }
}

struct Lines : BuiltTrackTest {
  int saved_learn = 0;
  void SetUp() override {
    BuiltTrackTest::SetUp();
    if (IsSkipped()) return;
    saved_learn = setting_learn;
    setting_learn = 1;
    track.folder = "rabbithill";
    ASSERT_EQ(trk_load(), 1);
  }
  void TearDown() override {
    setting_learn = saved_learn;
    BuiltTrackTest::TearDown();
  }
  // The slots in use of the store, section by section.
  std::vector<int> used(void) {
    std::vector<int> out;
    for (int32_t s = 0; s < lines_section_count(); s++) {
      int n = 0;
      for (int32_t i = 0; i < LINE_SLOTS_PER_SECTION; i++) n += lines_section(s)[i].point_count > 0;
      out.push_back(n);
    }
    return out;
  }
};

// The racing lines as a killed "--learn" exit leaves them: a damaged home
// copy (empty, cut short, garbage) yields to the data folder's with one log
// line, and the next save writes whole sections again.
TEST_F(Lines, ADamagedHomeCopyYieldsToTheDataFoldersLines) {
  const int32_t shipped = lines_load("lines_novice");
  ASSERT_GT(shipped, 0);
  const std::vector<int> full = used();
  const std::string data_copy = read_file(std::string(BRAKKAN_BUILD_DIR) + "/rabbithill/lines_novice");
  for (const std::string& damaged : {std::string(), data_copy.substr(0, data_copy.size() / 2), std::string("garbage")}) {
    SCOPED_TRACE(damaged.size());
    home.write("rabbithill/lines_novice", damaged);
    vfs_reset_for_tests();
    EXPECT_EQ(lines_load("lines_novice"), shipped);
    EXPECT_EQ(used(), full);
    // The next exit writes the whole store over the damaged copy.
    lines_save("lines_novice");
    lines_empty_store();
    vfs_reset_for_tests();
    EXPECT_EQ(lines_load("lines_novice"), shipped);
    EXPECT_EQ(used(), full);
    EXPECT_NE(home.read("rabbithill/lines_novice"), damaged);
  }
}

TEST_F(Lines, AnEmptyStoreNeverReplacesAFile) {
  home.write("rabbithill/lines_novice", "ct03 1\n0\n");  // another section count: no copy of ours
  lines_empty_store();
  lines_save("lines_novice");
  EXPECT_EQ(home.read("rabbithill/lines_novice"), "ct03 1\n0\n");
}

TEST_F(Lines, ALinesSaveKilledAtAnyStepLeavesWholeLines) {
  const int32_t shipped = lines_load("lines_novice");
  ASSERT_GT(shipped, 1);
  // The new lines: one fewer in the first section that has any.
  for (int32_t s = 0; s < lines_section_count(); s++) {
    AutoPilotLineSlot* slots = lines_section(s);
    int32_t i = 0;
    while (i < LINE_SLOTS_PER_SECTION && slots[i].point_count <= 0) i++;
    if (i == LINE_SLOTS_PER_SECTION) continue;
    lines_empty_slot(&slots[i]);
    break;
  }
  lines_save("lines_novice");
  const std::string new_bytes = home.read("rabbithill/lines_novice");
  const std::string old_bytes = read_file(std::string(BRAKKAN_BUILD_DIR) + "/rabbithill/lines_novice");
  int steps = kill_at_every_step(
      [&] { home.write("rabbithill/lines_novice", old_bytes); }, [&] { lines_save("lines_novice"); },
      [&](int step, bool) {
        SCOPED_TRACE(step);
        const std::string now = home.read("rabbithill/lines_novice");
        ASSERT_TRUE(now == old_bytes || now == new_bytes);
        vfs_reset_for_tests();
        EXPECT_EQ(lines_load("lines_novice"), now == old_bytes ? shipped : shipped - 1);
        // Back to the new store for the next try.
        home.write("rabbithill/lines_novice", new_bytes);
        vfs_reset_for_tests();
        lines_load("lines_novice");
      });
  EXPECT_GE(steps, 3);
}

}  // namespace

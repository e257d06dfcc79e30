// Start-up's track and demo lists, read from a home folder of fixture files,
// and the "--record-video" picture writer.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "shell/cfg.h"
#include "shell/main_local.h"
#include "test_util.h"
#include "view/view.h"

namespace {

// The file layer finds its search folders once, so the fixture home is in
// place before any test of this program opens a file.
std::string make_home() {
  // Static, so the object outlives this call: the tests read from its folder long after
  // make_home() has returned.
  static TempDir dir;
  std::string b = dir.file(".local/share/Brakkan/");
  auto put = [&](const std::string& name, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(b + name).parent_path());
    write_file(b + name, text);
  };
  put("b-track/terrain.hf", "x");
  // Only the text before the line end becomes the name: the list is expected to show "bravo", with
  // no "\r" and no second line.
  put("b-track/desc", "bravo\r\nsecond line");
  put("A-track/terrain.hf.gz", "x");
  put("A-track/desc", "Alpha Valley");
  put("twice/terrain.hf", "x");
  // Two terrain files in one folder make two entries, so "twice" is listed twice.
  put("twice/terrain.hf.gz", "x");
  // The length 9 (5 + 1 + 3) keeps the zero byte and "ing" in the file; without it the string
  // would stop at "Cross" and the case would test nothing.
  put("twice/desc", std::string("Cross\0ing", 9));
  put("nodesc/terrain.hf.gz.scram", "x");
  put("notatrack/terrain.hfx", "x");
  put("demos/first.qzdemo", "QZ05");
  put("demos/sub/two.parts.qzdemo", "QZ05");
  put("demos/readme.txt", "x");
  setenv("HOME", dir.path.c_str(), 1);
  // Set as well as HOME, overwriting an inherited value, so that both lead to the same fixture
  // folder.
  setenv("XDG_DATA_HOME", dir.file(".local/share").c_str(), 1);
  return b;
}
// Initialised before main() runs, hence before the first test.
const std::string fixture_home = make_home();

TEST(Lists, TracksSortedByDisplayNameWithoutCase) {
  settings_reset();
  // b-track, A-track and nodesc give one entry each and twice gives two; notatrack has no terrain
  // file under a known name.
  ASSERT_EQ(main_build_track_list(), 5);
  const char* want[][2] = {
      {"A-track", "Alpha Valley"}, {"b-track", "bravo"}, {"twice", "Cross"}, {"twice", "Cross"}, {"nodesc", "nodesc"},
  };
  // "bravo" ahead of "Cross" is what shows that case is ignored: by byte value 'C' sorts before
  // 'b'.
  for (int i = 0; i < 5; i++) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(main_track_list[i].folder, want[i][0]);
    EXPECT_STREQ(main_track_list[i].display, want[i][1]);
    EXPECT_STREQ(settings.track.options[i], want[i][1]);
    EXPECT_STREQ(settings.track_folders[i], want[i][0]);
  }
  EXPECT_EQ(settings.track.count, 5);
}

TEST(Lists, StartTrackChoice) {
  settings_reset();
  main_build_track_list();
  main_select_start_track("b-track");
  EXPECT_EQ(settings.track.index, 1);
  main_select_start_track("no-such-track");  // keeps the entry
  EXPECT_EQ(settings.track.index, 1);
  main_select_start_track(nullptr);
  EXPECT_EQ(settings.track.index, 1);
}

TEST(Lists, Demos) {
  ASSERT_EQ(main_build_demo_list(), 2);
  EXPECT_STREQ(main_demo_list[0].folder, "demos/first.qzdemo");
  EXPECT_STREQ(main_demo_list[0].display, "first");
  // The folder field keeps the path with its subfolder, while the display name loses the path and
  // just the last extension, so "two.parts" keeps its dot.
  EXPECT_STREQ(main_demo_list[1].folder, "demos/sub/two.parts.qzdemo");
  EXPECT_STREQ(main_demo_list[1].display, "two.parts");
}

TEST(Lists, GraphicsSettingsFromTheWidgets) {
  settings_reset();
  settings_use_compatibility_preset();
  settings_apply_all();
  EXPECT_FLOAT_EQ(gfx_ground_tolerance, 0.125f / 70);
  EXPECT_EQ(gfx_ground_skip_levels, 1);
  EXPECT_EQ(gfx_ground_texture_size, 64);
  EXPECT_FLOAT_EQ(setting_model_lod_scale, 1.0f);  // z = 0.02 * 50
  EXPECT_FLOAT_EQ(setting_model_lod_bias, 0.0f);
  EXPECT_EQ(setting_texture_skip, 1);
  EXPECT_EQ(setting_texture_compress, 0);
  EXPECT_EQ(setting_roost_rate, 1000);
  settings.model_detail.value = 0;  // z = 2, cubed
  settings.ground_texture_levels.value = 0;
  ui_choice_set_by_name(&settings.ground_texture_dim, "1024x1024");
  settings_apply_all();
  // 2 * 2 * 2 = 8; the preset's z of 1 gave 1 above.
  EXPECT_FLOAT_EQ(setting_model_lod_scale, 8.0f);
  EXPECT_FLOAT_EQ(setting_model_lod_bias, 50.0f);
  EXPECT_EQ(view_model_detail, 0);  // what the world pass follows afterwards
  EXPECT_EQ(gfx_ground_skip_levels, 10);
  EXPECT_EQ(gfx_ground_texture_size, 1024);
}

TEST(VideoFrame, HeaderAndRows) {
  TempDir dir;
  std::string name = dir.file("frame.ppm");
  FILE* f = fopen(name.c_str(), "wb");
  const uint8_t rgb[2 * 2 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_EQ(video_write_frame(f, 2, 2, rgb), 1);
  fclose(f);
  EXPECT_EQ(read_file(name), std::string("P6\n2 2\n255\n") + std::string((const char*)rgb, 12));
}

TEST(VideoFrame, ClosedPipeIsReportedNotFatal) {
  // Start-up ignores SIGPIPE so a closed reader shows as a failed write.
  struct sigaction old_action, ignore{};
  ignore.sa_handler = SIG_IGN;
  // The signal action belongs to the whole process, so the old one is kept and put back at the
  // end.
  sigaction(SIGPIPE, &ignore, &old_action);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  FILE* f = fdopen(fds[1], "wb");
  // 12288 bytes, more than a usual 4096-byte stdio buffer, so data reaches the pipe during the
  // call.
  static uint8_t big[64 * 64 * 3];
  EXPECT_EQ(video_write_frame(f, 64, 64, big), 0);
  // Also closes fds[1], and comes before SIGPIPE is restored because it may flush what is left
  // into the closed pipe.
  fclose(f);
  sigaction(SIGPIPE, &old_action, nullptr);
}

}  // namespace

// Video modes, screenshots under the GL window, and the bike-file check.
#include <GL/gl.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/con.h"
#include "core/img.h"
#include "core/vfs.h"
#include "platform/tova.h"
#include "session_test_util.h"
#include "shell/main_local.h"

namespace {

using VideoShot = SessionTest;

// The index set beforehand must survive the rebuild, so a selection already made is kept. The
// global points at a local struct here and is cleared right after the build, before that struct
// can go out of scope.
TEST_F(VideoShot, VideoModesOfTheDesktopDepth) {
  UiChoice choice = {};
  choice.index = 1;
  video_mode_choice = &choice;
  main_build_video_modes();
  video_mode_choice = nullptr;
  ASSERT_GE(choice.count, 2);
  EXPECT_STREQ(choice.options[0], "Default Fullscreen");
  EXPECT_STREQ(choice.options[1], "Windowed");
  EXPECT_EQ(choice.index, 1);
  // Neither of the two fixed rows carries a size: they hold zeros where a listed mode has its
  // width and height.
  EXPECT_EQ(video_modes[0].width, 0);
  EXPECT_EQ(video_modes[1].height, 0);
  const TovaDisplayMode* modes = tova_list_display_modes();
  // Rows 0 and 1 are the fixed choices, so display modes start at row 2. The list ends at a width
  // of 0, and with no list at all the loop is skipped and exactly two rows must remain.
  int32_t k = 2;
  for (int i = 0; modes && modes[i].width; i++) {
    // Only modes with the first mode's depth get a row, and k does not move for the others. With
    // depths 24, 16, 24 the third mode is therefore expected in row 3.
    if (modes[i].depth != modes[0].depth) continue;
    ASSERT_LT(k, choice.count);
    EXPECT_EQ(std::string(choice.options[k]),
              std::to_string(modes[i].width) + "x" + std::to_string(modes[i].height));
    EXPECT_EQ(video_modes[k].width, modes[i].width);
    EXPECT_EQ(video_modes[k].height, modes[i].height);
    k++;
  }
  // The check inside the loop catches missing rows, this one catches surplus rows.
  EXPECT_EQ(k, choice.count);
}

// Both bounds are inclusive: 1280 wide fits a 1280 display and 1281 does not, 64 is accepted and
// 63 is not. One bad side rejects the whole size, so 800x1025 becomes 640x480 rather than
// 800x1024. On a 600x400 display the fallback itself is cut to 600x400.
TEST(WindowSize, ASizeTheDisplayCannotShowFallsBackToTheDefault) {
  struct Case {
    int32_t width, height, display_width, display_height;
    int fit;
    int32_t out_width, out_height;
  };
  const Case cases[] = {
      {800, 600, 1280, 1024, WINDOW_FITS, 800, 600},
      {1280, 1024, 1280, 1024, WINDOW_FITS, 1280, 1024},  // the whole display
      {64, 64, 1280, 1024, WINDOW_FITS, 64, 64},          // the smallest
      {1281, 600, 1280, 1024, WINDOW_TOO_LARGE, 640, 480},
      {800, 1025, 1280, 1024, WINDOW_TOO_LARGE, 640, 480},
      {99999, 99999, 1280, 1024, WINDOW_TOO_LARGE, 640, 480},
      {INT32_MAX, 480, 1280, 1024, WINDOW_TOO_LARGE, 640, 480},
      {1, 1, 1280, 1024, WINDOW_TOO_SMALL, 640, 480},
      {63, 600, 1280, 1024, WINDOW_TOO_SMALL, 640, 480},
      {800, 0, 1280, 1024, WINDOW_TOO_SMALL, 640, 480},
      {INT32_MIN, -1, 1280, 1024, WINDOW_TOO_SMALL, 640, 480},
      {400, 300, 600, 400, WINDOW_FITS, 400, 300},
      {99999, 300, 600, 400, WINDOW_TOO_LARGE, 600, 400},  // the default kept within a small display
      // No display size known: only the config's own bounds.
      {16384, 16384, 0, 0, WINDOW_FITS, 16384, 16384},
      {16385, 480, 0, 0, WINDOW_TOO_LARGE, 640, 480},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.width) + "x" + std::to_string(k.height) + " on " +
                 std::to_string(k.display_width) + "x" + std::to_string(k.display_height));
    // No case expects -7, so an output left unwritten fails the checks below.
    int32_t w = -7, h = -7;
    EXPECT_EQ(main_fit_window_size(k.width, k.height, k.display_width, k.display_height, &w, &h), k.fit);
    EXPECT_EQ(w, k.out_width);
    EXPECT_EQ(h, k.out_height);
  }
}

// A counter of 0 makes the next call search the files present. The digits must directly follow the
// prefix but may have text after them: 005 gives 5, 12-old gives 12 and x7 gives nothing, so the
// first number is 13. Later calls count on from there although no file was written in between.
TEST_F(VideoShot, ScreenshotNumbersFollowTheHighestPresent) {
  home.write("screenshot005.png", "x");
  home.write("screenshot12-old.png", "x");
  home.write("screenshotx7.png", "x");
  vfs_reset_for_tests();
  screenshot_counter = 0;
  EXPECT_EQ(shot_next_number(), 13);
  EXPECT_EQ(shot_next_number(), 14);
  EXPECT_EQ(shot_next_number(), 15);
  home.write("screenshot005.png", "x");
  vfs_reset_for_tests();
  std::filesystem::remove(home.home() + "/screenshot005.png");
  std::filesystem::remove(home.home() + "/screenshot12-old.png");
  vfs_reset_for_tests();
  // With both numbered files gone, only the x7 name is left and numbering starts over at 1.
  // Without zeroing the counter the next number would be 16.
  screenshot_counter = 0;
  EXPECT_EQ(shot_next_number(), 1);
  EXPECT_EQ(shot_next_number(), 2);
  screenshot_counter = 0;
}

struct Shot : VideoShot {
  // The base fixture is set up before the check for a window. A skip raised in SetUp keeps the
  // test body from running.
  void SetUp() override {
    VideoShot::SetUp();
    if (!session_have_gl()) GTEST_SKIP() << "no GL window";
  }
  // A frame of four coloured quarters, so that a flipped picture shows.
  void draw_quarters() {
    const TovaFrame* frame = tova_begin_frame(main_window);
    ASSERT_NE(frame, nullptr);
    // The screenshot code takes no size argument and works from these globals, so they must match
    // the frame being drawn.
    window_width = frame->width;
    window_height = frame->height;
    glViewport(0, 0, window_width, window_height);
    glEnable(GL_SCISSOR_TEST);
    const float colours[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}};
    for (int q = 0; q < 4; q++) {
      int w = window_width / 2, h = window_height / 2;
      // Bit 0 of q picks the column and bit 1 the row. GL counts rows from the bottom, so red and
      // green fill the lower half, blue the upper left and yellow the upper right. The scissor box
      // is what limits glClear to one quarter.
      glScissor((q & 1) * w, (q >> 1) * h, w, h);
      glClearColor(colours[q][0], colours[q][1], colours[q][2], 1);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
  }
};

TEST_F(Shot, ScreenshotHoldsTheFrameUpright) {
  draw_quarters();
  std::vector<uint8_t> back((size_t)window_width * window_height * 3);
  // Rows are packed without padding to fit a buffer of width * 3 bytes a row. Under GL's default
  // alignment of 4, a width of 1022 would take 3068 bytes a row instead of 3066 and overrun it.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, window_width, window_height, GL_RGB, GL_UNSIGNED_BYTE, back.data());
  vfs_reset_for_tests();
  screenshot_counter = 0;
  // Both the read-back and the screenshot come before the frame ends, because the back buffer's
  // contents are undefined once it has been swapped.
  EXPECT_EQ(shot_save_screenshot(), 1);
  tova_end_frame(main_window);
  ASSERT_TRUE(std::filesystem::exists(home.home() + "/screenshot001.png"));
  // The newest message sits one slot before next. Adding 999 modulo 1000 steps back by one and
  // wraps from 0 to 999.
  EXPECT_STREQ(message_ring.lines[(message_ring.next + 999) % 1000], "Saved \"screenshot001.png\"\n");

  MipChain pixels = nullptr;
  int32_t w = 0, h = 0, bpp = 0;
  char* info = nullptr;
  ASSERT_EQ(img_read_png("@screenshot001.png", &pixels, &w, &h, &bpp, &info), 1);
  free(info);
  ASSERT_EQ(w, window_width);
  ASSERT_EQ(h, window_height);
  ASSERT_EQ(bpp, 3);
  // The file's first row is the window's top row: the read-back's last.
  const uint8_t* file = pixels;
  size_t row = (size_t)w * 3;
  bool same = true;
  for (int32_t y = 0; y < h && same; y++) same = memcmp(file + y * row, back.data() + (h - 1 - y) * row, row) == 0;
  EXPECT_TRUE(same);
  EXPECT_EQ(file[0], 0);  // top left: blue quarter
  EXPECT_EQ(file[2], 255);
  free(pixels);
  screenshot_counter = 0;
}

// The failed shot must leave no file, report its name and still use up its number, so the counter
// moves from 1000 to 1001. Starting at 1000 also shows that names grow past three digits uncut.
TEST_F(Shot, AScreenshotThatCannotBeWrittenIsReportedAsFailed) {
  draw_quarters();
  tova_end_frame(main_window);
  // A window too large for the picture's buffer: nothing is written.
  window_width = window_height = 1 << 20;
  screenshot_counter = 1000;
  EXPECT_EQ(shot_save_screenshot(), 0);
  EXPECT_FALSE(std::filesystem::exists(home.home() + "/screenshot1000.png"));
  EXPECT_STREQ(message_ring.lines[(message_ring.next + 999) % 1000],
               "Screenshot \"screenshot1000.png\" could not be written\n");
  EXPECT_EQ(screenshot_counter, 1001);
  screenshot_counter = 0;
}

TEST_F(VideoShot, BikeFilesMatchTheBuiltInDigestUntilOneChanges) {
  // Forty hex digits and the terminating null.
  char hex[41];
  main_digest_fixed_files(hex);
  EXPECT_EQ(strlen(hex), 40u);
  EXPECT_STREQ(hex, fixed_files_expected);
  main_check_fixed_files();
  EXPECT_EQ(fixed_files_ok, 1);
  // A changed copy in the home folder is found first.
  std::string rider = read_file(std::string(BRAKKAN_BUILD_DIR) + "/data/bike/generic_rider.shp");
  ASSERT_FALSE(rider.empty());
  // Flipping one bit in the middle keeps the file's length, so only a check of the contents can
  // notice it.
  rider[rider.size() / 2] ^= 1;
  home.write("generic_rider.shp", rider);
  vfs_reset_for_tests();
  main_check_fixed_files();
  EXPECT_EQ(fixed_files_ok, 0);
  // Removing the copy must bring the result back to 1, which shows that each check computes the
  // flag afresh and that a failure does not stick.
  std::filesystem::remove(home.home() + "/generic_rider.shp");
  vfs_reset_for_tests();
  main_check_fixed_files();
  EXPECT_EQ(fixed_files_ok, 1);
}

}  // namespace

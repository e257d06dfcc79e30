// The start-up data check, the log it names, and the working set.
#include <algorithm>

#include "core/rmd160.h"
#include "platform/tova_local.h"
#include "vfs_fixture.h"

namespace {

// Upper-case hex of the RIPEMD-160 digest. Each snprintf writes two digits and a terminator that
// the next round overwrites, so the 20 bytes fill 40 characters and the last terminator lands in
// hex[40].
std::string digest_hex(const std::string& bytes) {
  Rmd160Ctx c;
  rmd160_init(&c);
  rmd160_update(&c, bytes.data(), (uint32_t)bytes.size());
  rmd160_final(&c);
  char hex[41];
  for (int i = 0; i < 20; i++) snprintf(hex + 2 * i, 3, "%02X", c.digest[i]);
  return hex;
}

class AppCheck : public VfsTest {
 protected:
  // Being a member, it is set before SetUp runs and put back after TearDown, so both log resets
  // fall within its life.
  ScopedEnv logfile{"TOVA_LOGFILE", nullptr};
  void SetUp() override {
    VfsTest::SetUp();
    tova_log_reset_for_tests();
  }
  void TearDown() override {
    tova_log_reset_for_tests();
    VfsTest::TearDown();
  }
  std::string built_archive() { return read_file(std::string(BRAKKAN_BUILD_DIR) + "/zzzz.saf"); }
};

TEST_F(AppCheck, BuiltArchivePassesAndADamagedOneFails) {
  std::string genuine = built_archive();
  ASSERT_FALSE(genuine.empty());
  EXPECT_EQ(app_init_log_and_check_data(), 0);  // no archive anywhere

  put(data, "zzzz.saf", genuine);
  EXPECT_EQ(app_init_log_and_check_data(), 1);

  // The flipped bit keeps the size unchanged. A 3 MiB archive is altered at byte 524288, a
  // 1000-byte one at byte 500.
  std::string damaged = genuine;
  // Inside the first MiB, the part the check covers, however large the archive grows.
  damaged[std::min(damaged.size(), (size_t)1 << 20) / 2] ^= 1;
  put(data, "zzzz.saf", damaged);
  EXPECT_EQ(app_init_log_and_check_data(), 0);

  // A damaged copy in the home folder yields to the genuine one in the data folder.
  put(home, "zzzz.saf", damaged);
  put(data, "zzzz.saf", genuine);
  EXPECT_EQ(app_init_log_and_check_data(), 1);
}

TEST_F(AppCheck, TheBuiltTreePasses) {
  setenv("QZ_HOME", BRAKKAN_BUILD_DIR, 1);
  // The file layer builds its folders again on a reset, so each change of the environment here is
  // followed by one.
  vfs_reset_for_tests();
  EXPECT_EQ(app_init_log_and_check_data(), 1);
  // The test program's own folder holds no archive.
  unsetenv("QZ_HOME");
  vfs_reset_for_tests();
  EXPECT_EQ(app_init_log_and_check_data(), 0);
}

TEST_F(AppCheck, OnlyTheFirstMebibyteCounts) {
  std::string big(3 << 20, '\0');
  // The first term repeats every 256 bytes; the second shifts the pattern by one every 4096 bytes,
  // so neighbouring 4 KiB blocks differ.
  for (size_t i = 0; i < big.size(); i++) big[i] = (char)(i * 31 + (i >> 12));
  std::string expected = digest_hex(big.substr(0, 1 << 20));
  put(data, "zzzz.saf", big);
  EXPECT_EQ(app_check_data_with(expected.c_str()), 1);
  big[(1 << 20) + 5] ^= 1;  // altered beyond the first MiB
  put(data, "zzzz.saf", big);
  EXPECT_EQ(app_check_data_with(expected.c_str()), 1);
  // Byte 1048575 is the last one covered. The earlier flip at 1048581 stays in place, so this bit
  // alone turns the result.
  big[(1 << 20) - 1] ^= 1;
  put(data, "zzzz.saf", big);
  EXPECT_EQ(app_check_data_with(expected.c_str()), 0);
  // A short archive is taken whole.
  put(data, "zzzz.saf", "tiny");
  EXPECT_EQ(app_check_data_with(digest_hex("tiny").c_str()), 1);
}

TEST_F(AppCheck, NamesTheLogInTheHomeFolder) {
  // With the folder gone beforehand, its presence afterwards shows that the check created it.
  std::filesystem::remove_all(home);
  EXPECT_EQ(app_init_log_and_check_data(), 0);
  EXPECT_TRUE(std::filesystem::is_directory(home));
  tova_log_printf("after the check\n");
  std::string log = read_file(home + "lastlog.txt");
  EXPECT_NE(log.find("lastlog.txt\" opened"), std::string::npos);
  EXPECT_NE(log.find("TOVA 0.31"), std::string::npos);
  EXPECT_NE(log.find("after the check"), std::string::npos);
  EXPECT_EQ(log.find("TOVA_LOGFILE="), std::string::npos);
}

TEST_F(AppCheck, WithoutAHomeFolderOnlyTheDataFolderCounts) {
  unsetenv("XDG_DATA_HOME");
  // XDG_DATA_HOME and HOME must both be absent for search folder 1 to be null.
  ScopedEnv no_home("HOME", nullptr);
  vfs_reset_for_tests();
  ASSERT_EQ(std::string(vfs_search_folder(0)), data);
  EXPECT_EQ(vfs_search_folder(1), nullptr);
  put(data, "zzzz.saf", built_archive());
  EXPECT_EQ(app_init_log_and_check_data(), 1);
  tova_log_printf("unnamed\n");
  EXPECT_FALSE(std::filesystem::exists(data + "lastlog.txt"));
}

TEST_F(AppCheck, WorkingSet) {
  std::string log = root.file("ws.txt");
  setenv("TOVA_LOGFILE", log.c_str(), 1);
  // 48 MiB is below the 64 MB floor and gets one line. 512 MiB gives 480 MiB for both ends, 32 MiB
  // under the total. 4 GiB gives 1 GiB to 2016 MiB, the upper end 32 MiB short of 2 GiB.
  struct Case {
    uint64_t total;
    const char* expect;
  } cases[] = {
      {48ull << 20, "Working set left alone - less than 64 MB physical memory\n"},
      {512ull << 20, "Setting working set range to 503316480 - 503316480\nWorking set update failed\n"},
      {4ull << 30, "Setting working set range to 1073741824 - 2113929216\nWorking set update failed\n"},
  };
  for (auto& c : cases) {
    tova_log_reset_for_tests();
    // The control text adds no line of its own, as the exact comparison below shows. The escape is
    // octal and stops after three digits, so the F stays a letter.
    tova_log_printf("\023FLUSH");
    app_tune_working_set_from(c.total);
    std::string all = read_file(log), body;
    // Drop the two opening lines and the time stamps.
    size_t at = 0;
    int line = 0;
    while (at < all.size()) {
      // Relies on every log line, the last included, ending in a newline.
      size_t end = all.find('\n', at);
      std::string one = all.substr(at, end - at + 1);
      if (line++ >= 2) body += one.substr(one.find("] ") + 2);
      at = end + 1;
    }
    EXPECT_EQ(body, c.expect) << c.total;
  }
  unsetenv("TOVA_LOGFILE");
}

}  // namespace

// Safe saves: temporary file, sync and rename, backups kept without a moment
// lacking the file, saves killed at every step, a full disk, group saves of
// several files and their recovery; copies in the search order and archives
// cut short.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>

#include "core/con.h"
#include "vfs_fixture.h"

namespace {

std::string last_message() {
  int32_t i = message_ring.next == 0 ? 999 : message_ring.next - 1;
  return message_ring.lines[i];
}

bool save_text(const char* name, const std::string& text, int32_t backups = 0) {
  return vfs_save_bytes(name, text.data(), (int32_t)text.size(), backups) == 1;
}

// Every file in the folder, by name, with its bytes.
std::map<std::string, std::string> files_in(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.is_regular_file()) out[e.path().filename().string()] = read_file(e.path().string());
  return out;
}

class VfsSaveTest : public VfsTest {};

TEST_F(VfsSaveTest, SavesKeepTheNewestBackupsAndNoTemporary) {
  for (int k = 1; k <= 5; k++) ASSERT_TRUE(save_text("@t/file", "v" + std::to_string(k), 3));
  const std::map<std::string, std::string> expected = {
      {"file", "v5"}, {"file.~3~", "v4"}, {"file.~2~", "v3"}, {"file.~1~", "v2"}};
  EXPECT_EQ(files_in(home + "t"), expected);
  // Without backups the file is simply replaced; a plain path works alike.
  std::string plain = root.file("plain.txt");
  ASSERT_TRUE(save_text(plain.c_str(), "one"));
  ASSERT_TRUE(save_text(plain.c_str(), "two"));
  EXPECT_EQ(read_file(plain), "two");
  EXPECT_FALSE(std::filesystem::exists(plain + ".tmp"));
  EXPECT_FALSE(std::filesystem::exists(plain + ".~1~"));
}

// Killed in front of each step, the file is the old one or the new one; the
// backups are old versions; a later load's recovery removes the temporary.
TEST_F(VfsSaveTest, AKillAtAnyStepLeavesTheOldFileOrTheNew) {
  const std::string file = home + "t/file";
  std::set<std::string> seen;
  int steps = kill_at_every_step(
      [&] {
        std::filesystem::remove_all(home + "t");
        put(home, "t/file", "old");
        put(home, "t/file.~1~", "older");
      },
      [&] { save_text("@t/file", std::string(100000, 'n'), 3); },
      [&](int step, bool finished) {
        SCOPED_TRACE(step);
        const std::string now = read_file(file);
        ASSERT_TRUE(now == "old" || now == std::string(100000, 'n')) << now.size();
        seen.insert(now == "old" ? "old" : "new");
        if (finished) {
          EXPECT_EQ(now[0], 'n');
        }
        for (int k = 1; k <= 3; k++) {
          std::string b = file + ".~" + std::to_string(k) + "~";
          if (std::filesystem::exists(b)) {
            EXPECT_TRUE(read_file(b) == "old" || read_file(b) == "older");
          }
        }
        vfs_save_recover("@t");
        EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
      });
  EXPECT_GE(steps, 3);
  EXPECT_EQ(seen, (std::set<std::string>{"old", "new"}));
}

TEST_F(VfsSaveTest, AFullDiskOrAnUnwritableFolderIsReportedAndKeepsTheOldFile) {
  put(home, "t/file", "old");
  {
    ScopedEnv full("BRAKKAN_SAVE_FAULT", "enospc");
    EXPECT_FALSE(save_text("@t/file", "new", 3));
  }
  EXPECT_EQ(read_file(home + "t/file"), "old");
  EXPECT_FALSE(std::filesystem::exists(home + "t/file.tmp"));
  EXPECT_FALSE(std::filesystem::exists(home + "t/file.~1~"));
  EXPECT_EQ(std::string(vfs_save_error()), "Can't save 't/file': No space left on device");
  EXPECT_EQ(last_message(), "Can't save 't/file': No space left on device\n");

  // A folder where no temporary file can be made (a file in its way).
  put(home, "blocked", "a file, not a folder");
  put(data, "blocked", "a file, not a folder");
  EXPECT_FALSE(save_text("@blocked/file", "new"));
  EXPECT_NE(last_message().find("Can't save"), std::string::npos);
  EXPECT_NE(last_message().find("blocked/file"), std::string::npos);
}

// Mounts a small tmpfs over folder in a mount namespace of this (forked,
// single-threaded) process alone; false when the system does not allow it.
bool private_tmpfs(const std::string& folder, int bytes) {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (uid != 0) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    auto put_text = [](const char* file, const std::string& text) {
      int fd = open(file, O_WRONLY);
      bool ok = fd >= 0 && write(fd, text.data(), text.size()) == (ssize_t)text.size();
      if (fd >= 0) close(fd);
      return ok;
    };
    put_text("/proc/self/setgroups", "deny");
    if (!put_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !put_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return false;
  } else if (unshare(CLONE_NEWNS) != 0) {
    return false;
  }
  // Nothing of this namespace reaches the system's mounts.
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return mount("none", folder.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) == 0;
}

// A real full file system where one can be mounted: the save fails, says so
// with the file's name, and the old file and nothing else stays.
TEST_F(VfsSaveTest, ARealFullFileSystemKeepsTheOldFile) {
  const std::string folder = home + "full";
  std::filesystem::create_directories(folder);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (!private_tmpfs(folder, 65536)) _exit(77);
    write_file(folder + "/file", "old");
    FILE* filler = fopen((folder + "/filler").c_str(), "wb");
    if (!filler) _exit(2);
    const std::string block(4096, 'f');
    while (fwrite(block.data(), 1, block.size(), filler) == block.size() && fflush(filler) == 0) {
    }
    fclose(filler);
    const bool failed = !save_text("@full/file", std::string(20000, 'n'), 3);
    const bool kept = read_file(folder + "/file") == "old";
    const bool no_temp = !std::filesystem::exists(folder + "/file.tmp");
    const bool said = std::string(vfs_save_error()) == "Can't save 'full/file': No space left on device";
    _exit(failed && kept && no_temp && said ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no tmpfs can be mounted here (the fault seam's test stands)";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A group of three files killed at every step, then recovered as at the next
// load: the whole old set or the whole new one, and no temporary left.
TEST_F(VfsSaveTest, AGroupSaveLandsWholeWhereverItIsKilled) {
  const char* names[] = {"a", "b", "c"};
  std::set<std::string> seen;
  int steps = kill_at_every_step(
      [&] {
        std::filesystem::remove_all(home + "g");
        for (const char* n : names) put(home, std::string("g/") + n, std::string("old ") + n);
      },
      [&] {
        vfs_save_group_begin();
        for (const char* n : names) save_text((std::string("@g/") + n).c_str(), std::string("new ") + n, 3);
        vfs_save_group_end(1);
      },
      [&](int step, bool finished) {
        SCOPED_TRACE(step);
        vfs_save_recover("@g");
        std::string set;
        for (const char* n : names) {
          const std::string now = read_file(home + "g/" + n);
          if (n == names[0]) set = now.substr(0, 3);
          EXPECT_EQ(now, set + " " + n);
        }
        seen.insert(set);
        if (finished) {
          EXPECT_EQ(set, "new");
        }
        for (const auto& [name, bytes] : files_in(home + "g")) {
          EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
          EXPECT_NE(name, "save.pending");
        }
      });
  EXPECT_GE(steps, 10);
  EXPECT_EQ(seen, (std::set<std::string>{"old", "new"}));
}

TEST_F(VfsSaveTest, AGroupThatFailsOrIsDroppedLeavesEveryOldFile) {
  put(home, "g/a", "old a");
  put(home, "g/b", "old b");
  vfs_save_group_begin();
  EXPECT_TRUE(save_text("@g/a", "new a", 3));
  EXPECT_TRUE(save_text("@g/b", "new b", 3));
  EXPECT_EQ(vfs_save_group_end(0), 0);
  {
    ScopedEnv full("BRAKKAN_SAVE_FAULT", "enospc");
    vfs_save_group_begin();
    EXPECT_FALSE(save_text("@g/a", "new a", 3));
    EXPECT_EQ(vfs_save_group_end(1), 0);
  }
  vfs_save_group_begin();
  EXPECT_TRUE(save_text("@g/a", "new a", 3));
  put(home, "g/b.~1~/in-the-way", "");  // the backup of b cannot be made
  put(home, "g/b.~2~", "");
  put(home, "g/b.~3~", "");
  EXPECT_TRUE(save_text("@g/b", "new b", 3));
  EXPECT_EQ(vfs_save_group_end(1), 0);
  EXPECT_STREQ(vfs_save_failed_file(), "g/b");
  const std::map<std::string, std::string> expected = {{"a", "old a"}, {"b", "old b"}, {"b.~2~", ""}, {"b.~3~", ""}};
  EXPECT_EQ(files_in(home + "g"), expected);  // nor a backup of a
}

// A marker that came with a copied track finishes files of its own folder
// only, and the stale temporaries there go.
TEST_F(VfsSaveTest, RecoveryStaysInsideItsFolder) {
  put(home, "g/save.pending", "../victim\n/etc/passwd\nok\n");
  put(home, "victim.tmp", "outside");
  put(home, "g/ok.tmp", "new ok");
  put(home, "g/stale.tmp", "cut");
  EXPECT_EQ(vfs_save_recover("@g"), 1);
  const std::map<std::string, std::string> expected = {{"ok", "new ok"}};
  EXPECT_EQ(files_in(home + "g"), expected);
  EXPECT_EQ(read_file(home + "victim.tmp"), "outside");
  EXPECT_FALSE(std::filesystem::exists(home + "victim"));
}

TEST_F(VfsSaveTest, CopiesInTheSearchOrder) {
  put(home, "x/lines", "");
  put(data, "x/lines.gz", gz("data"));
  put(data, "bbbb.saf", make_saf({{"x/lines", "bbbb"}}));
  put(data, "aaaa.saf", make_saf({{"x/lines.scram", make_scram("aaaa")}, {"x/lines", "aaaa plain"}}));
  const char* expected[] = {"", "data", "aaaa plain", "bbbb"};
  for (int copy = 0; copy < 4; copy++) {
    VfsFile* f = vfs_open_copy("@x/lines", copy);
    ASSERT_NE(f, nullptr) << copy;
    std::string text;
    char buf[64];
    for (int n; (n = vfs_read(f, buf, sizeof buf)) > 0;) text.append(buf, (size_t)n);
    vfs_close(f);
    EXPECT_EQ(text, expected[copy]) << copy;
  }
  EXPECT_EQ(vfs_open_copy("@x/lines", 4), nullptr);
  EXPECT_STREQ(vfs_copy_origin("@x/lines", 0), "the home folder");
  EXPECT_STREQ(vfs_copy_origin("@x/lines", 1), "the data folder");
  EXPECT_EQ(std::string(vfs_copy_origin("@x/lines", 3)), data + "bbbb.saf");
  EXPECT_STREQ(vfs_copy_origin("@x/lines", 4), "");
  EXPECT_EQ(vfs_open_copy("@../x", 0), nullptr);
}

// A home archive cut short: its whole members still serve, those past its
// end come from the data folder's archive, and one message names it.
TEST_F(VfsSaveTest, MembersPastTheEndOfAnArchiveAreLeftOut) {
  const std::string full = make_saf({{"first", "first home"}, {"second", std::string(5000, 'h')}});
  put(home, "zzzz.saf", full.substr(0, full.size() - 10));
  put(data, "zzzz.saf", make_saf({{"first", "first data"}, {"second", "second data"}}));
  EXPECT_EQ(slurp("@first"), "first home");
  EXPECT_EQ(slurp("@second"), "second data");
  EXPECT_EQ(last_message(), "'" + home + "zzzz.saf' is cut short: 1 members left out\n");
}

}  // namespace

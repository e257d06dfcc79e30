// Search folders, the index, archives, data names, backups and renaming.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include "vfs_fixture.h"

namespace {

// Where a test puts one stored form of the name "x/thing.txt".
enum Source {
  H, HGZ, HSC, HGS,   // loose in the home folder: plain, .gz, .scram, .gz.scram
  D, DGZ, DSC, DGS,   // the same in the data folder
  DCASE,              // loose in the data folder as "X/Thing.TXT"
  A, AGZ, ASC,        // members of data/aaaa.saf
  SUB,                // member of data/sub/aaaa.saf (relative name sorts before "zzzz.saf")
  Z, ZSC,             // members of data/zzzz.saf
  Y, YSC,             // members of data/zzzz2.saf, which sorts after "zzzz.saf"
  HZ,                 // member of home/zzzz.saf
};

const char* const label[] = {"H", "HGZ", "HSC", "HGS", "D", "DGZ", "DSC", "DGS", "DCASE", "A",
                             "AGZ", "ASC", "SUB", "Z", "ZSC", "Y", "YSC", "HZ"};

class Lookup : public VfsTest {
 protected:
  void lay_out(const std::vector<Source>& present) {
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> archives;
    const std::string n = "x/thing.txt";
    for (Source s : present) {
      std::string text = label[s];
      switch (s) {
        case H: put(home, n, text); break;
        case HGZ: put(home, n + ".gz", gz(text)); break;
        case HSC: put(home, n + ".scram", make_scram(text)); break;
        case HGS: put(home, n + ".gz.scram", make_scram(gz(text))); break;
        case D: put(data, n, text); break;
        case DGZ: put(data, n + ".gz", gz(text)); break;
        case DSC: put(data, n + ".scram", make_scram(text)); break;
        case DGS: put(data, n + ".gz.scram", make_scram(gz(text))); break;
        case DCASE: put(data, "X/Thing.TXT", text); break;
        case A: archives[data + "aaaa.saf"].push_back({n, text}); break;
        case AGZ: archives[data + "aaaa.saf"].push_back({n + ".gz", gz(text)}); break;
        case ASC: archives[data + "aaaa.saf"].push_back({n + ".scram", make_scram(text)}); break;
        case SUB: archives[data + "sub/aaaa.saf"].push_back({n, text}); break;
        case Z: archives[data + "zzzz.saf"].push_back({n, text}); break;
        case ZSC: archives[data + "zzzz.saf"].push_back({n + ".scram", make_scram(text)}); break;
        case Y: archives[data + "zzzz2.saf"].push_back({n, text}); break;
        case YSC: archives[data + "zzzz2.saf"].push_back({n + ".scram", make_scram(text)}); break;
        case HZ: archives[home + "zzzz.saf"].push_back({n, text}); break;
      }
    }
    for (auto& [path, members] : archives) put("", path, make_saf(members));
  }
  void clear() {
    vfs_reset_for_tests();
    for (auto& folder : {home, data}) {
      std::filesystem::remove_all(folder);
      std::filesystem::create_directories(folder);
    }
  }
};

TEST_F(Lookup, PriorityMatrix) {
  struct Case {
    std::vector<Source> present;
    Source winner;
  };
  const Case cases[] = {
      {{H, D}, H},            // home before data
      {{HGZ, D}, HGZ},        // every form of the home folder before the data folder
      {{HGS, D, Z}, HGS},
      {{HSC, HGS}, HSC},
      {{D, DGZ, DSC, DGS}, D},  // within a folder: plain, .gz, .scram, .gz.scram
      {{DGZ, DSC, DGS}, DGZ},
      {{DSC, DGS}, DSC},
      {{DGS, A, Z}, DGS},     // loose files before archives
      {{DGZ, Z}, DGZ},
      {{DCASE, Z}, DCASE},    // a loose file found through the index, spelled otherwise
      {{A, Z}, A},            // the archive that sorts first wins
      {{ASC, Z}, ASC},        // lower source index beats the plainer form
      {{A, ASC}, A},          // same archive: the plainer form
      {{AGZ, ZSC}, AGZ},
      {{SUB, Z}, SUB},
      {{Z, Y}, Z},            // "zzzz.saf" before an archive that sorts after it
      {{YSC, Z}, Z},
      {{Y, ZSC}, ZSC},
      {{HZ, A}, A},           // archives rank by name, not by folder
      {{Y}, Y},
  };
  for (const Case& c : cases) {
    clear();
    lay_out(c.present);
    std::string what;
    for (Source s : c.present) what += std::string(label[s]) + " ";
    EXPECT_EQ(slurp("@x/thing.txt"), label[c.winner]) << what;
    EXPECT_EQ(slurp("@X/THING.txt"), label[c.winner]) << "capitals, " << what;
  }
  clear();
  EXPECT_EQ(slurp("@x/thing.txt"), "<none>");
}

TEST_F(VfsTest, ArchiveHeaderCases) {
  struct Case {
    const char* what;
    std::string bytes;
    std::map<std::string, std::string> expect;  // name -> content ("<none>": not found)
  };
  std::string long_name(1030, 'n');
  const Case cases[] = {
      {"two members", "5 a/b\n3 c\n-\nHELLOxyz", {{"a/b", "HELLO"}, {"c", "xyz"}}},
      {"no end line", "5 a/b\n3 c\nHELLOxyz", {{"a/b", "<none>"}, {"c", "<none>"}}},
      {"header cut before the end line", "5 a/b\n", {{"a/b", "<none>"}}},
      {"a line without a number", "5 a/b\nhello\n-\nHELLO", {{"a/b", "<none>"}}},
      {"end line without its line feed", "5 a/b\n-", {{"a/b", "<none>"}}},
      {"a line too long", "3 " + long_name + "\n5 a/b\n-\nxyzHELLO", {{"a/b", "<none>"}}},
      {"runs of slashes", "5 a//b\n3 c\n-\nHELLOxyz", {{"a/b", "HELLO"}, {"c", "xyz"}}},
      {"leading blank and sign", " +5 a/b\n-\nHELLO", {{"a/b", "HELLO"}}},
      {"capitals in the archive", "5 A/B\n-\nHELLO", {{"a/b", "HELLO"}}},
      {"a negative size", "-5 a/b\n3 c\n-\nHELLOxyz", {{"a/b", "<none>"}, {"c", "<none>"}}},
      {"a member leaving the folders keeps the offsets", "5 ../evil\n3 c\n-\nHELLOxyz",
       {{"c", "xyz"}}},
      {"an empty name keeps the offsets", "5\n3 c\n-\nHELLOxyz", {{"c", "xyz"}}},
      {"the member ends where its size says", "2 a\n-\nHELLO", {{"a", "HE"}}},
  };
  for (const Case& c : cases) {
    vfs_reset_for_tests();
    put(data, "pack.saf", c.bytes);
    for (auto& [name, content] : c.expect) EXPECT_EQ(slurp(("@" + name).c_str()), content) << c.what << ": " << name;
    const char* const* list = vfs_list_files();
    for (int i = 0; list[i]; i++) EXPECT_EQ(std::string(list[i]).find(".."), std::string::npos) << c.what;
  }
}

TEST_F(VfsTest, MemberWindowAndSeek) {
  std::string before(500, '<'), member, after(300, '>');
  for (int i = 0; i < 100; i++) member += (char)('a' + i % 26);
  // A member of 100 bytes at offset 500 of the data.
  put(data, "w.saf", make_saf({{"before", before}, {"member", member}, {"after", after}}));
  VfsFile* f = vfs_open("@member", "rb");
  ASSERT_NE(f, nullptr);
  char buf[1000];
  EXPECT_EQ(vfs_read(f, buf, sizeof buf), 100);
  EXPECT_EQ(std::string(buf, 100), member);
  EXPECT_EQ(vfs_read(f, buf, sizeof buf), 0);
  EXPECT_EQ(vfs_getc(f), -1);
  EXPECT_EQ(vfs_seek(f, 100), 0);  // the member's size is no offset into it
  EXPECT_EQ(vfs_seek(f, -1), 0);
  EXPECT_EQ(vfs_seek(f, 0), 1);
  EXPECT_EQ(vfs_read(f, buf, sizeof buf), 100);
  EXPECT_EQ(std::string(buf, 100), member);
  EXPECT_EQ(vfs_seek(f, 99), 1);
  EXPECT_EQ(vfs_getc(f), member[99]);
  EXPECT_EQ(vfs_getc(f), -1);
  vfs_close(f);
}

TEST_F(VfsTest, DataNamesThatLeaveTheFoldersAreRefused) {
  put(root.file("xdg") + "/", "secret", "outside");
  put(root.file("xdg") + "/", "secret.gz", gz("outside"));
  EXPECT_EQ(slurp("@../secret"), "<none>");
  EXPECT_EQ(slurp("@a/../../secret"), "<none>");
  EXPECT_EQ(slurp("@.."), "<none>");
  std::string abs = "@" + root.file("xdg") + "/secret";
  EXPECT_EQ(slurp(abs.c_str()), "<none>");
  EXPECT_EQ(vfs_open("@../made", "wb"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(root.file("xdg") + "/made"));
  put(home, "inside", "x");
  EXPECT_EQ(vfs_rename("@inside", "@../moved"), 0);
  EXPECT_EQ(vfs_rename("@../secret", "@stolen"), 0);
  EXPECT_TRUE(std::filesystem::exists(home + "inside"));
  EXPECT_EQ(slurp("@inside"), "x");
  EXPECT_EQ(slurp("@a..b"), "<none>");  // dots inside a name are fine, just missing here
  put(home, "a..b", "dots");
  vfs_reset_for_tests();
  EXPECT_EQ(slurp("@a..b"), "dots");
}

// Only regular files open: a FIFO would block the open and a device the
// reads, whether named as a data name, found in the index or named as a path.
TEST_F(VfsTest, FifosAndDevicesAreNeverOpened) {
  ASSERT_EQ(mkfifo((data + "pipe").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((home + "pipe.gz").c_str(), 0600), 0);
  std::filesystem::create_directories(data + "dev");
  std::filesystem::create_symlink("/dev/zero", data + "dev/zero");
  put(data, "plain", "fine");
  std::filesystem::create_symlink(data + "plain", data + "link");
  vfs_reset_for_tests();
  for (const char* name : {"@pipe", "@dev/zero", "@DEV/ZERO"}) EXPECT_EQ(slurp(name), "<none>") << name;
  EXPECT_EQ(slurp((data + "pipe").c_str()), "<none>");
  EXPECT_EQ(vfs_open((data + "pipe").c_str(), "wb"), nullptr);
  EXPECT_EQ(slurp("/dev/zero"), "<none>");
  EXPECT_EQ(slurp("@link"), "fine");  // a link to a regular file is one
  struct stat st;
  ASSERT_EQ(stat((data + "pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));  // left as it was
}

TEST_F(VfsTest, NamesTooLongAreRefusedNotCut) {
  std::string name = "p/" + std::string(200, 'b') + "/" + std::string(200, 'c') + "/" + std::string(200, 'e');
  ASSERT_GT(home.size() + name.size(), 511u);
  ASSERT_LT(home.size() + 2 + 201 + 201, 511u);
  // The file a cut name would have opened.
  std::string cut = (home + name).substr(0, 511);
  put("", cut, "wrong file");
  vfs_reset_for_tests();
  EXPECT_EQ(slurp(("@" + name).c_str()), "<none>");
  EXPECT_EQ(vfs_open(("@" + name).c_str(), "wb"), nullptr);
  EXPECT_EQ(vfs_rename(("@" + name).c_str(), "@x"), 0);
  EXPECT_EQ(read_file(cut), "wrong file");
}

TEST_F(VfsTest, WriteCreatesFoldersInTheFirstFolderThatTakesIt) {
  VfsFile* f = vfs_open("@deep/er/file.txt", "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_GE(vfs_puts(f, "hello"), 0);
  vfs_close(f);
  EXPECT_EQ(read_file(home + "deep/er/file.txt"), "hello");

  // A home folder that is a file cannot be written: the data folder takes it.
  std::filesystem::remove_all(home);
  write_file(root.file("xdg") + "/Brakkan", "not a folder");
  f = vfs_open("@saved", "w");
  ASSERT_NE(f, nullptr);
  vfs_printf(f, "%d-%s", 7, "x");
  vfs_close(f);
  EXPECT_EQ(read_file(data + "saved"), "7-x");

  std::filesystem::remove_all(data);
  write_file(root.file("data"), "not a folder either");
  EXPECT_EQ(vfs_open("@saved2", "w"), nullptr);
}

TEST_F(VfsTest, FilesMadeAfterTheIndexAreFoundThroughTheFolders) {
  EXPECT_EQ(slurp("@late"), "<none>");  // builds the index
  put(data, "late.gz", gz("late text"));
  EXPECT_EQ(slurp("@late"), "late text");
  const char* const* list = vfs_list_files();
  for (int i = 0; list[i]; i++) EXPECT_STRNE(list[i], "late.gz");
}

TEST_F(VfsTest, ListNamesEachOnceSorted) {
  put(data, "both.txt", "1");
  put(data, "Zed", "1");
  put(home, "alpha", "1");
  put(data, "zzzz.saf", make_saf({{"BOTH.txt", "2"}, {"beta/c", "3"}}));
  const char* const* list = vfs_list_files();
  std::vector<std::string> names;
  for (int i = 0; list[i]; i++) names.push_back(list[i]);
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta/c", "both.txt", "Zed", "zzzz.saf"}));
  EXPECT_EQ(slurp("@zzzz.saf~"), "<none>");  // sorts after every entry
  EXPECT_EQ(slurp("@aaa"), "<none>");        // sorts before every entry
  EXPECT_EQ(slurp("@BETA/C"), "3");
}

TEST_F(VfsTest, BackupNumbering) {
  put(home, "save", "first");
  VfsFile* f = vfs_open("@save", "~wb");
  ASSERT_NE(f, nullptr);
  vfs_puts(f, "second");
  vfs_close(f);
  EXPECT_EQ(read_file(home + "save.~1~"), "first");
  EXPECT_EQ(read_file(home + "save"), "second");

  // Number 1 is taken: the next backup is number 2, and number 1 is kept.
  f = vfs_open("@save", "~wb");
  ASSERT_NE(f, nullptr);
  vfs_puts(f, "third");
  vfs_close(f);
  EXPECT_EQ(read_file(home + "save.~1~"), "first");
  EXPECT_EQ(read_file(home + "save.~2~"), "second");
  EXPECT_EQ(read_file(home + "save"), "third");

  // No file yet: nothing to back up.
  f = vfs_open("@fresh", "~w");
  ASSERT_NE(f, nullptr);
  vfs_close(f);
  EXPECT_TRUE(std::filesystem::exists(home + "fresh"));
  EXPECT_FALSE(std::filesystem::exists(home + "fresh.~1~"));

  // A plain path works the same way; one past 1000 characters is refused.
  std::string plain = root.file("plain");
  write_file(plain, "p1");
  f = vfs_open(plain.c_str(), "~w");
  ASSERT_NE(f, nullptr);
  vfs_close(f);
  EXPECT_EQ(read_file(plain + ".~1~"), "p1");
  std::string too_long = root.file(std::string(245, 'l') + "/" + std::string(245, 'l') + "/" + std::string(245, 'l') +
                                   "/" + std::string(245, 'l'));
  ASSERT_GT(too_long.size(), 1000u);
  EXPECT_EQ(vfs_open(too_long.c_str(), "~w"), nullptr);
}

TEST_F(VfsTest, RenameNeverReplaces) {
  put(home, "a", "A");
  put(home, "b", "B");
  EXPECT_EQ(vfs_rename("@a", "@b"), 0);
  EXPECT_EQ(read_file(home + "a"), "A");
  EXPECT_EQ(read_file(home + "b"), "B");
  EXPECT_EQ(vfs_rename("@a", "@c"), 1);
  EXPECT_FALSE(std::filesystem::exists(home + "a"));
  EXPECT_EQ(read_file(home + "c"), "A");
  EXPECT_EQ(vfs_rename("@missing", "@d"), 0);
  std::string plain = root.file("p");
  write_file(plain, "P");
  EXPECT_EQ(vfs_rename(plain.c_str(), "@e"), 1);
  EXPECT_EQ(read_file(home + "e"), "P");
}

TEST_F(VfsTest, SearchFolders) {
  EXPECT_EQ(std::string(vfs_search_folder(0)), home);
  EXPECT_EQ(std::string(vfs_search_folder(1)), data);
  EXPECT_EQ(vfs_search_folder(2), nullptr);
  EXPECT_EQ(vfs_search_folder(-1), nullptr);

  // Without QZ_HOME the data folder is the executable's folder; slashes are cleaned.
  setenv("XDG_DATA_HOME", (root.file("xdg") + "//").c_str(), 1);
  unsetenv("QZ_HOME");
  vfs_reset_for_tests();
  EXPECT_EQ(std::string(vfs_search_folder(0)), home);
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  std::string folder(exe, (size_t)n);
  folder = folder.substr(0, folder.rfind('/') + 1);
  EXPECT_EQ(std::string(vfs_search_folder(1)), folder);

  // XDG_DATA_HOME unset: ~/.local/share/Brakkan/.
  unsetenv("XDG_DATA_HOME");
  ScopedEnv h("HOME", root.file("me").c_str());
  vfs_reset_for_tests();
  EXPECT_EQ(std::string(vfs_search_folder(0)), root.file("me") + "/.local/share/Brakkan/");
}

TEST_F(VfsTest, FoldersDoNotOpenAsFiles) {
  std::filesystem::create_directories(home + "tracks/rabbithill");
  put(data, "tracks/rabbithill.gz", gz("the gzip file"));
  EXPECT_EQ(slurp("@tracks/rabbithill"), "the gzip file");
}

TEST_F(VfsTest, ShowHomeFolderPassesThePathAsOneArgument) {
  // A home folder whose name a shell would split and run.
  std::string odd = root.file("my data; touch pwned $(touch pwned2)");
  setenv("XDG_DATA_HOME", odd.c_str(), 1);
  vfs_reset_for_tests();
  std::string bin = root.file("bin");
  std::filesystem::create_directories(bin);
  std::string out = root.file("args.txt");
  write_file(bin + "/xdg-open", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + out + ".tmp'\nmv '" + out + ".tmp' '" +
                                    out + "'\n");
  chmod((bin + "/xdg-open").c_str(), 0755);
  ScopedEnv path("PATH", (bin + ":/usr/bin:/bin").c_str());
  vfs_show_home_folder();
  for (int i = 0; i < 500 && !std::filesystem::exists(out); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(read_file(out), "1|" + odd + "/Brakkan");
  EXPECT_TRUE(std::filesystem::is_directory(odd + "/Brakkan"));
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  EXPECT_FALSE(std::filesystem::exists("pwned2"));
}

}  // namespace

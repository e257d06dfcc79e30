// Scrambled files: header unwrapping, the block layout, and reads of every
// size that never deliver the padding after the plain length.
#include <cstring>
#include <sstream>

#include "core/con.h"
#include "vfs_fixture.h"

namespace {

std::string text_of(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; i++) s += (char)(' ' + (i * 13 + i / 7) % 90);
  return s;
}

TEST_F(VfsTest, ScrambleRoundTripAtEveryReadSize) {
  const size_t lengths[] = {0, 1, 15, 16, 17, 20, 31, 32, 33, 100, 257};
  int id = 0;
  for (size_t len : lengths) {
    std::string plain = text_of(len);
    std::string name = "s" + std::to_string(id++);
    put(data, name + ".scram", make_scram(plain));
    for (int size = 1; size <= 40; size++) {
      VfsFile* f = vfs_open(("@" + name).c_str(), "rb");
      ASSERT_NE(f, nullptr) << len;
      std::string got;
      char buf[40];
      int n, calls = 0;
      while ((n = vfs_read(f, buf, size)) > 0 && calls++ < 1000) got.append(buf, (size_t)n);
      EXPECT_EQ(got, plain) << "length " << len << ", reads of " << size;
      EXPECT_EQ(vfs_getc(f), -1);
      vfs_close(f);
    }
  }
}

TEST_F(VfsTest, ScrambleReadsOfPlainLengthTwenty) {
  std::string plain = text_of(20);
  put(data, "t.scram", make_scram(plain));
  struct Case {
    std::vector<int> reads;
    std::vector<int> counts;
  } cases[] = {
      {{32}, {20}},          // one block whole, then only the four bytes of the next
      {{24, 24}, {20, 0}},   // 16 from the whole-block path and bytes 16 to 19
      {{3, 16, 16}, {3, 16, 1}},
      {{16, 1, 1, 1, 1, 1}, {16, 1, 1, 1, 1, 0}},
  };
  for (auto& c : cases) {
    FILE* raw = fopen((data + "t.scram").c_str(), "rb");
    ASSERT_NE(raw, nullptr);
    ScramStream* s = scram_open(raw);
    ASSERT_NE(s, nullptr);
    std::string got;
    for (size_t i = 0; i < c.reads.size(); i++) {
      char buf[64];
      memset(buf, 0, sizeof buf);
      int n = scram_read(s, buf, c.reads[i]);
      EXPECT_EQ(n, c.counts[i]) << "read " << i;
      got.append(buf, (size_t)std::max(n, 0));
    }
    EXPECT_EQ(got, plain);
    scram_free(s);
    fclose(raw);
  }
  VfsFile* f = vfs_open("@t", "rb");
  ASSERT_NE(f, nullptr);
  int bytes = 0;
  while (vfs_getc(f) >= 0) bytes++;
  EXPECT_EQ(bytes, 20);
  vfs_close(f);
}

TEST_F(VfsTest, ScrambleBlocksAreXoredWithTheirPosition) {
  std::string plain = text_of(40);
  uint8_t aes_key[32];
  scram_content_key(plain, aes_key);
  std::string file = scram_wrap(test_public_key(), plain, aes_key);
  ASSERT_EQ(file.size(), 64u + 48u);
  AesContext aes;
  aes_init_key(&aes, aes_key);
  for (int block = 0; block < 3; block++) {
    uint8_t b[16];
    memcpy(b, file.data() + 64 + 16 * block, 16);
    aes_decrypt_block(&aes, b);
    uint8_t position[4] = {(uint8_t)(16 * block), 0, 0, 0};
    for (int i = 0; i < 16 && 16 * block + i < 40; i++)
      EXPECT_EQ(b[i] ^ (i < 4 ? position[i] : 0), (uint8_t)plain[16 * block + i]) << block << " " << i;
  }
}

TEST_F(VfsTest, ScrambleHeaderRefusals) {
  ScramPublicKey key = test_public_key();
  uint8_t aes_key[32] = {1, 2, 3};
  ScramPublicKey foreign = key;
  foreign.check[0] = foreign.check[0] == 'A' ? 'B' : 'A';
  put(data, "foreign.scram", scram_wrap(foreign, "hello", aes_key));
  put(data, "huge.scram", scram_wrap_length(key, "hello", aes_key, 0xFFFFFFFFu));
  put(data, "empty.scram", scram_wrap(key, "", aes_key));
  put(data, "short.scram", std::string(63, 'x'));
  put(data, "cut.scram", scram_wrap_length(key, text_of(64), aes_key, 100));  // body shorter than L
  ASSERT_EQ(read_file(data + "empty.scram").size(), 64u);

  int32_t before = message_ring.next;
  EXPECT_EQ(slurp("@foreign"), "<none>");
  EXPECT_EQ(slurp("@huge"), "<none>");
  EXPECT_EQ(message_ring.next, before);  // refused silently
  EXPECT_EQ(slurp("@empty"), "");
  testing::internal::CaptureStderr();
  EXPECT_EQ(slurp("@short"), "<none>");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("fread error"), std::string::npos);
  EXPECT_EQ(slurp("@cut"), text_of(64));  // what the body holds, then the end
}

TEST_F(VfsTest, ScrambledMembersAndScrambledGzip) {
  std::string plain = text_of(5000);
  put(data, "x.saf",
      make_saf({{"a.scram", make_scram(plain)}, {"b.gz.scram", make_scram(gz(plain))}, {"c", "after"}}));
  put(data, "loose.gz.scram", make_scram(gz(plain)));
  EXPECT_EQ(slurp("@a"), plain);
  EXPECT_EQ(slurp("@b"), plain);
  EXPECT_EQ(slurp("@loose"), plain);
  EXPECT_EQ(slurp("@c"), "after");
}

TEST_F(VfsTest, MissingKeyFileIsReportedOnce) {
  put(data, "k.scram", make_scram("secret"));
  std::string missing = root.file("no.key");
  scram_key_file = missing.c_str();
  int32_t before = message_ring.next;
  EXPECT_EQ(slurp("@k"), "<none>");
  EXPECT_EQ(message_ring.next, (before + 1) % 1000);
  EXPECT_NE(std::string(message_ring.lines[before]).find("no.key"), std::string::npos);
}

// Key files that must be refused whole: nothing opens with them, and the
// reduction never reads past its buffers (the last two once did).
TEST_F(VfsTest, BadKeyFilesAreRefused) {
  std::string good = read_file(key_path);
  auto without = [&](const std::string& part) {
    std::string out, line;
    std::istringstream in(good);
    while (std::getline(in, line))
      if (line.rfind(part + " ", 0) != 0) out += line + "\n";
    return out;
  };
  const std::string wide_p(140, 'f');  // 560 bits: past what the reduction holds
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"six copies of one part", "p 0\np 0\np 0\np 0\np 0\np 0\n"},
      {"a part twice, another missing", without("dq") + "dp 3\n"},
      {"no check word", without("check")},
      {"a modulus past 512 bits", without("p") + "p " + wide_p + "\n"},
      {"a zero modulus", without("q") + "q 0\n"},
  };
  put(data, "k.scram", make_scram("secret"));
  int id = 0;
  for (const auto& c : cases) {
    // A key file of its own for each case: a refused one is reported once.
    std::string path = root.file("bad" + std::to_string(id++) + ".key");
    scram_key_file = path.c_str();
    write_file(path, c.text);
    vfs_reset_for_tests();
    int32_t before = message_ring.next;
    EXPECT_EQ(slurp("@k"), "<none>") << c.what;
    EXPECT_NE(std::string(message_ring.lines[before]).find("Bad scramble key"), std::string::npos) << c.what;
    // Reported once per key file, not once per scrambled file.
    EXPECT_EQ(slurp("@k"), "<none>") << c.what;
    EXPECT_EQ(message_ring.next, (before + 1) % 1000) << c.what;
  }
  scram_key_file = key_path.c_str();
  EXPECT_EQ(slurp("@k"), "secret");
}

TEST_F(VfsTest, BuiltArchiveReadsWithTheKeyBesideTheData) {
  // The built tree's own archive and key, as a fresh data folder.
  std::filesystem::copy_file(std::string(BRAKKAN_BUILD_DIR) + "/zzzz.saf", data + "zzzz.saf");
  std::filesystem::copy_file(build_key_file(), data + "scramble.key");
  scram_key_file = nullptr;  // the default: "scramble.key" in the data folder
  EXPECT_EQ(slurp("@scramble_check"), read_file(std::string(BRAKKAN_SOURCE_DIR) + "/data/archive/scramble_check"));
  EXPECT_EQ(slurp("@data_version"), read_file(std::string(BRAKKAN_SOURCE_DIR) + "/data/archive/data_version"));
}

}  // namespace

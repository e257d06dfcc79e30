// File objects: push-back, line and block reads, and the gzip layer.
#include "vfs_fixture.h"

namespace {

// The generator is seeded with a constant, so equal n gives equal text and a shorter pattern is a
// prefix of a longer one. The line feeds come on top of n: one follows every 61st letter, so
// pattern(70000) holds 70000 + 1147 = 71147 bytes.
std::string pattern(size_t n) {
  std::string s;
  uint32_t x = 12345;
  for (size_t i = 0; i < n; i++) {
    x = x * 1103515245u + 12345u;
    // The high bits are used because the low bits of a generator that wraps at a power of two
    // repeat after short periods.
    s += (char)('a' + (x >> 16) % 26);
    if (i % 61 == 60) s += '\n';
  }
  return s;
}

// A gzip member by hand: header fields as given, then raw deflate data.
std::string gzip_by_hand(const std::string& plain, int flags, const std::string& fields) {
  // Zeroed because deflateInit2 reads the allocator fields, where null selects zlib's own.
  z_stream z{};
  // Negative window bits give raw deflate without zlib's wrapper, so the gzip header is entirely
  // the one built below.
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // The single Z_FINISH call must fit all its output here; the spare 1024 bytes cover short or
  // incompressible input that grows.
  std::string out(plain.size() + 1024, '\0');
  z.next_in = (Bytef*)plain.data();
  z.avail_in = (uInt)plain.size();
  z.next_out = (Bytef*)out.data();
  z.avail_out = (uInt)out.size();
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  // A character list keeps the zero bytes, at which a plain literal would end. The method is at
  // offset 2 and the flags at offset 3.
  std::string head = {'\x1f', '\x8b', 8, (char)flags, 0, 0, 0, 0, 0, 3};
  return head + fields + out + std::string(8, '\0');  // the trailer is never checked
}

TEST_F(VfsTest, PeekGetcAndRead) {
  put(data, "f", "abcdefgh");
  VfsFile* f = vfs_open("@f", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(vfs_peekc(f), 'a');
  EXPECT_EQ(vfs_peekc(f), 'a');
  EXPECT_EQ(vfs_getc(f), 'a');
  EXPECT_EQ(vfs_peekc(f), 'b');
  char buf[8];
  EXPECT_EQ(vfs_read(f, buf, 4), 4);  // the peeked byte and the next three
  EXPECT_EQ(std::string(buf, 4), "bcde");
  EXPECT_EQ(vfs_read(f, buf, 8), 3);
  EXPECT_EQ(std::string(buf, 3), "fgh");
  EXPECT_EQ(vfs_peekc(f), -1);
  EXPECT_EQ(vfs_getc(f), -1);
  EXPECT_EQ(vfs_read(f, buf, 8), 0);
  vfs_close(f);
}

TEST_F(VfsTest, GetsLikeTheStandardLineRead) {
  put(data, "lines", "abcdefg\nxy\nlast");
  VfsFile* f = vfs_open("@lines", "rb");
  ASSERT_NE(f, nullptr);
  char buf[5];
  // A size of 5 leaves room for four characters and the terminator, so the line continues in the
  // next call.
  EXPECT_STREQ(vfs_gets(f, buf, 5), "abcd");
  EXPECT_STREQ(vfs_gets(f, buf, 5), "efg\n");
  // Only the terminator fits, so nothing is consumed and the next call still gets "xy".
  EXPECT_STREQ(vfs_gets(f, buf, 1), "");
  EXPECT_STREQ(vfs_gets(f, buf, 5), "xy\n");
  EXPECT_STREQ(vfs_gets(f, buf, 5), "last");
  EXPECT_EQ(vfs_gets(f, buf, 5), nullptr);
  vfs_close(f);
}

TEST_F(VfsTest, GzipReadsInOrderAcrossWindows) {
  std::string plain = pattern(70000);
  put(data, "big.gz", gz(plain));
  VfsFile* f = vfs_open("@big", "rb");
  ASSERT_NE(f, nullptr);
  std::string got(3000, '\0');
  EXPECT_EQ(vfs_read(f, got.data(), 3000), 3000);
  EXPECT_EQ(got, plain.substr(0, 3000));
  // Single bytes, then odd blocks, to the end.
  std::string rest;
  for (int i = 0; i < 1500; i++) rest += (char)vfs_getc(f);
  // 66647 bytes are left here, no multiple of 999, so the last block is a short one of 713.
  char buf[999];
  int n;
  while ((n = vfs_read(f, buf, sizeof buf)) > 0) rest.append(buf, (size_t)n);
  EXPECT_EQ(rest, plain.substr(3000));
  EXPECT_EQ(vfs_getc(f), -1);
  EXPECT_EQ(vfs_seek(f, 0), 0);  // layered files do not seek
  vfs_close(f);
}

TEST_F(VfsTest, GzipHeaderCases) {
  std::string plain = "gzip body text";
  std::string name_and_comment = std::string("name.txt") + '\0' + "a comment" + '\0';
  // The length, 4, is stored low byte first; the explicit count of 2 keeps its zero byte.
  std::string extra = std::string("\x04\x00", 2) + "EXTR";
  struct Case {
    const char* what;
    std::string bytes;
    bool opens;
  };
  std::string good = gzip_by_hand(plain, 0, "");
  std::string method = good;
  method[2] = 7;
  const Case cases[] = {
      {"plain header", good, true},
      {"name and comment", gzip_by_hand(plain, 8 | 16, name_and_comment), true},
      {"extra field", gzip_by_hand(plain, 4, extra), true},
      {"header check", gzip_by_hand(plain, 2, "\x12\x34"), true},
      {"text flag ignored", gzip_by_hand(plain, 1, ""), true},
      {"flag bit 5", gzip_by_hand(plain, 32, ""), false},
      {"method not deflate", method, false},
      {"fewer than four bytes", "\x1f\x8b\x08", false},
      {"wrong magic", "\x1f\x8c" + good.substr(2), false},
      {"extra field cut off", std::string("\x1f\x8b\x08\x04\0\0\0\0\0\3\x10\0ab", 14), false},
      {"header check cut off", std::string("\x1f\x8b\x08\x02\0\0\0\0\0\3\x12", 11), false},
  };
  int i = 0;
  for (const Case& c : cases) {
    // A fresh name for each case keeps an earlier file from answering; the first, g0, is read raw
    // after the loop.
    std::string name = "g" + std::to_string(i++);
    put(data, name + ".gz", c.bytes);
    EXPECT_EQ(slurp(("@" + name).c_str()), c.opens ? plain : "<none>") << c.what;
  }
  // Files of the right name can still be read raw.
  EXPECT_EQ(slurp("@g0.gz"), good);
}

TEST_F(VfsTest, BrokenGzipEndsTheDataWithoutLooping) {
  std::string plain = pattern(50000);
  std::string whole = gz(plain);
  std::string cut = whole.substr(0, whole.size() / 2);
  std::string corrupt = whole;
  // XOR with a nonzero value changes each of the 60 bytes.
  for (size_t i = 200; i < 260; i++) corrupt[i] = (char)(corrupt[i] ^ 0x5A);
  put(data, "cut.gz", cut);
  put(data, "bad.gz", corrupt);
  for (const char* name : {"@cut", "@bad"}) {
    std::string got = slurp(name);
    EXPECT_LT(got.size(), plain.size()) << name;
    EXPECT_EQ(got, plain.substr(0, got.size())) << name;  // what was inflated, in order
    VfsFile* f = vfs_open(name, "rb");
    ASSERT_NE(f, nullptr);
    // The limit lies far above the 50819 plain bytes, so a reader that never ends fails the test
    // instead of hanging it.
    int bytes = 0;
    while (vfs_getc(f) >= 0 && bytes < 1000000) bytes++;
    EXPECT_LT(bytes, 1000000) << name;
    EXPECT_EQ(vfs_getc(f), -1);
    vfs_close(f);
  }
}

TEST_F(VfsTest, GzipMemberOfAnArchiveStopsAtItsSize) {
  std::string plain = pattern(40000);
  std::string packed = gz(plain);
  // The member's compressed bytes are followed by another member.
  put(data, "g.saf", make_saf({{"m.gz", packed}, {"next", std::string(5000, 'N')}}));
  EXPECT_EQ(slurp("@m"), plain);
  EXPECT_EQ(slurp("@next"), std::string(5000, 'N'));
}

TEST_F(VfsTest, WritesAndRelease) {
  std::string path = root.file("out/w.bin");
  VfsFile* f = vfs_open(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(vfs_putc(f, 'A'), 1);
  EXPECT_EQ(vfs_write(f, "BCD", 3), 3);
  EXPECT_EQ(vfs_printf(f, "%03d", 7), 3);
  EXPECT_GE(vfs_puts(f, "end"), 0);
  // The file is still open, so buffered bytes must be flushed before it is read back by path.
  EXPECT_EQ(vfs_flush(f), 0);
  EXPECT_EQ(read_file(path), "ABCD007end");
  // Release closes the stream but leaves the VfsFile to the caller, who can still look at it and
  // must free it.
  EXPECT_EQ(vfs_release(f), 0);
  EXPECT_EQ(f->stream, nullptr);
  free(f);
  // A file opened for reading does not take writes.
  f = vfs_open(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(vfs_putc(f, 'x'), 0);
  vfs_close(f);
}

}  // namespace

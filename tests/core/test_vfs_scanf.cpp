// The formatted reader: one table of cases, run over a loose file, an archive
// member, a gzip member made by zlib's own writer and a scrambled file, and
// compared with glibc's sscanf where the two define the same behaviour.
#include <cmath>
#include <cstring>

#include "vfs_fixture.h"

namespace {

struct ScanCase {
  const char* input;
  const char* format;
  const char* kinds;  // one letter per destination: i int32, h int16, f float, d double,
                      // L long double, s text, n count, 1..9 that many raw chars
  int ret;
  const char* values;
  int next;           // the byte a read after the call returns
  bool like_glibc;    // glibc's sscanf gives the same return and values
};

const ScanCase cases[] = {
    {"7 8", "%d %d", "ii", 2, "7,8", -1, true},
    {"7", "%d %d", "ii", 1, "7,~", -1, true},
    {"", "%d %d", "ii", -1, "~,~", -1, true},
    {"   ", "%d", "i", -1, "~", -1, true},
    {"7;8", "%d,%d", "ii", -1, "7,~", ';', false},  // a literal mismatch is -1 here
    {"abc", "x%d", "i", -1, "~", 'a', false},
    {"0x1A", "%i", "i", 1, "26", -1, true},
    {"017", "%i", "i", 1, "15", -1, true},
    {"0", "%i", "i", 1, "0", -1, true},
    {"-0x10", "%i", "i", 1, "-16", -1, true},
    {"1A", "%x", "i", 1, "26", -1, true},
    {"ff", "%X", "i", 1, "255", -1, true},
    {"0x1f", "%x", "i", 1, "0", 'x', false},  // no prefix for x
    {"-12", "%o", "i", 1, "-10", -1, true},
    {"-a", "%d", "i", 0, "~", 'a', true},
    {"12abc", "%d", "i", 1, "12", 'a', true},
    {"  7", "%d", "i", 1, "7", -1, true},
    {"123456", "%3d%d", "ii", 2, "123,456", -1, true},
    {"-32769", "%hd", "h", 1, "32767", -1, false},
    {"4294967297", "%d", "i", 1, "1", -1, false},  // wraps in 32 bits
    {"12 34", "%*d %d", "i", 1, "34", -1, true},
    {"1.5e2", "%f", "f", 1, "150", -1, true},
    {".5", "%f", "f", 1, "0.5", -1, true},
    {"-3", "%f", "f", 1, "-3", -1, true},
    {"2.25x", "%lf", "d", 1, "2.25", 'x', true},
    {"1.5", "%Lf", "L", 1, "1.5", -1, true},
    {"6.25E-2", "%f", "f", 1, "0.0625", -1, true},
    {"1e", "%f", "f", 1, "1", -1, false},
    {".", "%f", "f", 1, "0", -1, false},
    {"x1", "%f", "f", 0, "~", 'x', true},
    {"abcdef", "%3s", "s", 1, "abc", 'd', true},
    {"  ab cd", "%s%n", "sn", 1, "ab,4", ' ', true},
    {"abcdef", "%2c", "2", 1, "ab~", 'c', true},
    {"  xyz", "%c", "1", 1, " ~", ' ', true},
    {"ab", "%3c", "3", -1, "ab~~", -1, false},
    {"\n", "%[^\n]", "s", 0, "~", '\n', true},
    {"# comment\nnext", " %1[#]%*[^\n]", "s", 1, "#", '\n', true},
    {"abc]def", "%[]a-c]", "s", 1, "abc]", 'd', true},
    {"a-b", "%[a-]", "s", 1, "a-", 'b', true},
    {"xyz", "%[a-c]", "s", 0, "~", 'x', true},
    {"", "%[a-c]", "s", -1, "~", -1, true},
    {"aaaa", "%2[a]", "s", 1, "aa", 'a', true},
    {"abc", "%[abc", "s", 0, "~", 'a', false},  // a set that never closes ends the call
    {"42 x", "%d %n", "in", 1, "42,3", 'x', true},
    {"5 6", "%d %u", "ii", 1, "5,~", '6', false},  // u is not known here
    {"100%", "%d%%", "i", 1, "100", -1, true},
    {"100x", "%d%%", "i", -1, "100", 'x', false},
    {"12", "%d%", "i", 1, "12", -1, false},
};

// Storage for the destinations, each slot starting as a sentinel.
struct Slots {
  alignas(16) unsigned char raw[4][64];
  void reset(const char* kinds) {
    for (int i = 0; i < 4; i++) {
      memset(raw[i], 0, 64);
      char k = kinds[i] ? kinds[i] : 'x';
      if (k == 'i' || k == 'n') *(int32_t*)raw[i] = -999;
      else if (k == 'h') *(int16_t*)raw[i] = -999;
      else if (k == 'f') *(float*)raw[i] = NAN;
      else if (k == 'd') *(double*)raw[i] = NAN;
      else if (k == 'L') *(long double*)raw[i] = NAN;
      else if (k == 's') raw[i][0] = '~';
      else memset(raw[i], '~', 63);
      if (!kinds[i]) break;
    }
  }
  std::string show(const char* kinds) const {
    std::string out;
    char buf[80];
    for (int i = 0; kinds[i]; i++) {
      if (i) out += ",";
      char k = kinds[i];
      const unsigned char* r = raw[i];
      if (k == 'i' || k == 'n') {
        int32_t v = *(const int32_t*)r;
        out += v == -999 ? "~" : std::to_string(v);
      } else if (k == 'h') {
        int16_t v = *(const int16_t*)r;
        out += v == -999 ? "~" : std::to_string(v);
      } else if (k == 'f' || k == 'd' || k == 'L') {
        long double v = k == 'f' ? *(const float*)r : k == 'd' ? *(const double*)r : *(const long double*)r;
        if (std::isnan(v)) out += "~";
        else {
          snprintf(buf, sizeof buf, "%Lg", v);
          out += buf;
        }
      } else if (k == 's') {
        out += std::string((const char*)r, strnlen((const char*)r, 63));
      } else {
        out += std::string((const char*)r, (size_t)(k - '0') + 1);  // and the byte after
      }
    }
    return out;
  }
};

class Scanf : public VfsTest {
 protected:
  // Four files holding input, one of each kind of source.
  std::vector<std::string> sources(int n, const std::string& input) {
    std::string id = std::to_string(n);
    put(data, "plain" + id, input);
    put(data, "gzip" + id + ".gz", gz(input));
    put(data, "scram" + id + ".scram", make_scram(input));
    put(data, "pack" + id + ".saf", make_saf({{"member" + id, input}, {"after" + id, "TAIL 99 junk"}}));
    return {"@plain" + id, "@member" + id, "@gzip" + id, "@scram" + id};
  }
};

int call(VfsFile* f, const char* format, Slots& s) {
  return vfs_scanf(f, format, (void*)s.raw[0], (void*)s.raw[1], (void*)s.raw[2], (void*)s.raw[3]);
}

TEST_F(Scanf, TableOverEveryKindOfSource) {
  int n = 0;
  for (const ScanCase& c : cases) {
    std::vector<std::string> names = sources(n++, c.input);
    vfs_reset_for_tests();
    for (const std::string& name : names) {
      VfsFile* f = vfs_open(name.c_str(), "rb");
      ASSERT_NE(f, nullptr) << name;
      Slots s;
      s.reset(c.kinds);
      int ret = call(f, c.format, s);
      std::string where = std::string("\"") + c.format + "\" on \"" + c.input + "\" from " + name;
      EXPECT_EQ(ret, c.ret) << where;
      EXPECT_EQ(s.show(c.kinds), c.values) << where;
      EXPECT_EQ(vfs_getc(f), c.next) << where;
      vfs_close(f);
    }
    if (c.like_glibc) {
      Slots s;
      s.reset(c.kinds);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
      int ret = sscanf(c.input, c.format, (void*)s.raw[0], (void*)s.raw[1], (void*)s.raw[2], (void*)s.raw[3]);
#pragma GCC diagnostic pop
      EXPECT_EQ(ret, c.ret) << "glibc: \"" << c.format << "\" on \"" << c.input << "\"";
      EXPECT_EQ(s.show(c.kinds), c.values) << "glibc: \"" << c.format << "\" on \"" << c.input << "\"";
    }
  }
}

TEST_F(Scanf, LookAheadStaysPushedBackAcrossCalls) {
  for (const std::string& name : sources(0, "10 20\n# note\n  # more\n30 rest")) {
    VfsFile* f = vfs_open(name.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(vfs_read_int(f), 10) << name;
    EXPECT_EQ(vfs_peekc(f), ' ');
    EXPECT_EQ(vfs_read_int(f), 20);
    EXPECT_EQ(vfs_skip_comments(f), 0);
    EXPECT_EQ(vfs_read_int(f), 30);
    EXPECT_EQ(vfs_read_int(f), INT32_MIN);  // "rest" is no number; the r stays
    char word[8];
    EXPECT_EQ(vfs_scanf(f, "%7s", word), 1);
    EXPECT_STREQ(word, "rest");
    EXPECT_EQ(vfs_read_int(f), INT32_MIN);
    vfs_close(f);
  }
}

TEST_F(Scanf, CommentSkipping) {
  struct Case {
    const char* input;
    int next;
  } skip[] = {
      {"# a\n# b\nvalue", 'v'},
      {"   \n\t# a\n  7", '7'},
      {"#\nx", '\n'},  // "#" right before the line feed stops the skipping
      {"# only a comment", -1},
      {"", -1},
  };
  int n = 100;
  for (auto& c : skip) {
    for (const std::string& name : sources(n++, c.input)) {
      vfs_reset_for_tests();
      VfsFile* f = vfs_open(name.c_str(), "rb");
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(vfs_skip_comments(f), 0);
      EXPECT_EQ(vfs_getc(f), c.next) << c.input << " from " << name;
      vfs_close(f);
    }
  }
}

}  // namespace

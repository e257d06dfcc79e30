// The tile table: "tileinfo", "texturelist" and tile-name decoding.
#include <cstring>
#include <string>
#include <vector>

#include "core/con.h"
#include "track/track_local.h"
#include "track/track_test_util.h"

namespace {

// 2 to the power -20. A key of 0 marks an unused point, so a point given at 0 is stored with this
// small key and stays in use.
const float MIN_KEY = 0.00000095367431640625f;

// Hands text straight to the parsers with a zeroed Terrain, so no track has to be loaded.
struct TilesTest : ::testing::Test {
  ScratchHome home;
  Terrain t = {};
  void SetUp() override { t.render_method = 2; }
  void tileinfo(const std::string& text) { tile_parse_tileinfo(&t, text.c_str(), (int32_t)text.size()); }
  // Messages printed since the mark.
  int32_t mark = 0;
  // Called just before a parse, so that messages() holds only that parse's lines.
  void set_mark() { mark = message_ring.next; }
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (int32_t i = mark; i != message_ring.next; i = (i + 1) % 1000) out.push_back(message_ring.lines[i]);
    return out;
  }
};

TEST_F(TilesTest, FrictionPointsSortedAndBounded) {
  // The first tile gives its points out of order, and they must come back sorted by key, 0.1
  // before 0.5. The second gives -1 at 0: the friction is raised to 0 and the key to MIN_KEY.
  tileinfo("texture @dirt.png\nfriction 1.2 0.5\nfriction 0.8 0.1\naddtile\ntexture @b.png\nfriction -1 0\naddtile\n");
  ASSERT_EQ(t.tile_count, 2);
  EXPECT_FLOAT_EQ(t.friction[0][0], 0.8f);
  EXPECT_FLOAT_EQ(t.friction_key[0][0], 0.1f);
  EXPECT_FLOAT_EQ(t.friction[0][1], 1.2f);
  EXPECT_FLOAT_EQ(t.friction_key[0][1], 0.5f);
  // Two points were given, so the remaining six keys must be 0, which marks them unused.
  for (int p = 2; p < 8; p++) EXPECT_EQ(t.friction_key[0][p], 0.0f);
  EXPECT_FLOAT_EQ(t.friction[1][0], 0.0f);
  EXPECT_FLOAT_EQ(t.friction_key[1][0], MIN_KEY);
  // no rolling-resistance points given: the one default point
  EXPECT_FLOAT_EQ(t.roll_resist[0][0][0], 5.0f);
  EXPECT_FLOAT_EQ(t.roll_resist[0][0][1], 15.0f);
  EXPECT_FLOAT_EQ(t.roll_resist_key[0][0], 1.0f);
  EXPECT_FLOAT_EQ(t.erosion[0][ERODE_LOWER], 50.0f);
}

TEST_F(TilesTest, WarningsTable) {
  struct {
    const char* line;
    const char* message;
  } cases[] = {
      {"friction 1", "tileinfo warning: bad friction parameters\n"},
      {"friction nan 1", "tileinfo warning: bad friction parameters\n"},
      {"roll_resist 1 2", "tileinfo warning: bad roll_resist parameters\n"},
      {"erode_radius x", "tileinfo warning: bad erode_radius\n"},
      {"roost count=x", "tileinfo warning: bad count\n"},
      {"roost fade_g=", "tileinfo warning: bad fade_g\n"},
      {"roost bogus=1", "tileinfo warning: unknown roost parameter 'bogus=1'\n"},
      {"# comment", "tileinfo warning: Unknown identifier '#'\n"},
  };
  // Each line must give exactly one warning. The text ends in CRLF, and no carriage return may
  // show up in the quoted word.
  for (auto& c : cases) {
    set_mark();
    tileinfo(std::string(c.line) + "\r\n");
    std::vector<std::string> m = messages();
    // Stops the test here on a wrong count, since m[0] needs at least one message.
    ASSERT_EQ(m.size(), 1u) << c.line;
    EXPECT_EQ(m[0], c.message);
    EXPECT_EQ(t.tile_count, 0);
  }
}

TEST_F(TilesTest, LimitsOfPointsRoostsAndTiles) {
  std::string text = "texture @a.png\n";
  // One more than fits in both loops: a tile takes eight friction points and four roost types.
  for (int i = 0; i < 9; i++) text += "friction 1 " + std::to_string(i + 1) + "\n";
  for (int i = 0; i < 5; i++) text += "roost count=" + std::to_string(i + 1) + "\n";
  set_mark();
  tileinfo(text + "addtile\n");
  std::vector<std::string> m = messages();
  EXPECT_EQ(std::count(m.begin(), m.end(), std::string("tileinfo warning: too many friction points\n")), 1);
  EXPECT_EQ(std::count(m.begin(), m.end(), std::string("tileinfo warning: too many roost types\n")), 1);
  // Keys 1 to 8 are kept and the point with key 9 is dropped. Likewise the last roost kept is the
  // fourth, with count 4.
  EXPECT_FLOAT_EQ(t.friction_key[0][7], 8.0f);
  EXPECT_FLOAT_EQ(t.roost[0][3].count, 4.0f);
  text.clear();
  // 260 tiles against a table of 256. The extra ones are dropped and the count stays at the limit.
  for (int i = 0; i < 260; i++) text += "texture @t" + std::to_string(i) + ".png\naddtile\n";
  text += "friction 2 2\n";  // after the last addtile: no effect
  tileinfo(text);
  EXPECT_EQ(t.tile_count, 256);
}

TEST_F(TilesTest, RoostParameters) {
  tileinfo("roost texture=@mud.png splash=1 count=20 fade_a=-512 r=300 \"size=0.5\"\naddtile\n");
  const RoostType& r = t.roost[0][0];
  EXPECT_EQ(r.kind, 2);
  EXPECT_FLOAT_EQ(r.count, 20);
  // Stored divided by 128: -512 gives -4.
  EXPECT_EQ(r.fade_a, -4);
  // Only the low eight bits are kept: 300 - 256 = 44.
  EXPECT_EQ(r.r, 44);
  EXPECT_FLOAT_EQ(r.size, 0.5f);
  // Not given in the text, so this is the default.
  EXPECT_FLOAT_EQ(r.drag, 0.5f);
  EXPECT_EQ(t.roost[0][1].kind, 0);
}

TEST(TileNames, DecodeTable) {
  std::vector<std::string> kept = {"dirt.png", "grass.png", "dirt-grass-1000.png", "dirt-alt2.png",
                                   "dirt-sand-0101.png", "mud-grass.png", "dirt-grass-01x1.png", "grass-dirt.png"};
  std::vector<char*> names;
  // The pointers lead into the strings of kept, so kept must not change while names is in use.
  for (std::string& s : kept) names.push_back(s.data());
  // A code holds the first texture's index from bit 16, the second's from bit 8 and the corner
  // digits in the low bits. dirt-grass-1000 is 0, 1 and binary 1000, so 256 + 8 = 264. alt2 is no
  // listed texture, which leaves plain dirt. With corner digits an unknown second name gives -256,
  // and an unknown first name gives -1.
  auto code = [&](int i) { return tile_decode_name(names[i], names.data(), (int32_t)names.size()); };
  EXPECT_EQ(code(0), 0 << 16 | 0 << 8);
  EXPECT_EQ(code(1), 1 << 16 | 1 << 8);
  EXPECT_EQ(code(2), 0 << 16 | 1 << 8 | 8);
  EXPECT_EQ(code(3), 0);
  EXPECT_EQ(code(4), -256);
  EXPECT_EQ(code(5), -1);
  EXPECT_EQ(code(6), 0 << 16 | 1 << 8);  // corner text not all 0/1: no bits
  EXPECT_EQ(code(7), 1 << 16 | 0 << 8);
  // The table stores -1 as the tile's own pure code.
  Terrain t = {};
  tile_decode_all(&t, names.data(), (int32_t)names.size());
  EXPECT_EQ(t.tile_codes[5], 5 << 16 | 5 << 8);
}

TEST_F(TilesTest, TextureList) {
  std::string text = "  0.9 4 12 track/dirt.png\n\ndirt.png\r\n";
  tile_parse_texturelist(&t, text.c_str(), (int32_t)text.size());
  ASSERT_EQ(t.tile_count, 2);
  EXPECT_FLOAT_EQ(t.friction[0][0], 0.9f);
  // The friction is copied through to the last point, but only point 0 has a key, so the others
  // count as unused.
  EXPECT_FLOAT_EQ(t.friction[0][7], 0.9f);
  EXPECT_FLOAT_EQ(t.friction_key[0][0], 1.0f);
  EXPECT_FLOAT_EQ(t.friction_key[0][1], 0.0f);
  EXPECT_FLOAT_EQ(t.roll_resist[0][3][0], 4.0f);
  EXPECT_FLOAT_EQ(t.roll_resist[0][3][1], 12.0f);
  // The second line has a name and no numbers, so its tile gets the defaults, 1.0 for friction and
  // 15 for this resistance value.
  EXPECT_FLOAT_EQ(t.friction[1][0], 1.0f);
  EXPECT_FLOAT_EQ(t.roll_resist[1][0][1], 15.0f);
  EXPECT_EQ(t.roost[1][0].kind, 1);
  EXPECT_EQ(t.roost[1][1].kind, 0);
}

}  // namespace

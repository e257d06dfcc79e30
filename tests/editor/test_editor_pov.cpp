// The scene export and its identifiers.
#include "core/mdl.h"
#include "editor_test_util.h"

namespace {

struct Pov : EditorTrack {
  float ground_size() const { return ground.world_size; }
  float height_range() const { return ground.max_height - ground.min_height; }
};

// Only the last extension is dropped, so "a-b.c.png" becomes "a_b_c". A folder shrinks to a
// leading underscore, and a leading digit gets one because an identifier cannot start with a
// digit.
TEST_F(Pov, IdentifiersFromDataNames) {
  const struct {
    const char* name;
    const char* ident;
  } cases[] = {
      {"@startgate.pq", "startgate"},
      {"@fixture_oval/startgate.pq", "_startgate"},
      {"9lives.png", "_9lives"},
      {"a-b.c.png", "a_b_c"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) {
    VfsFile* f = vfs_open("@ident.txt", "wb");
    ASSERT_NE(f, nullptr);
    editor_pov_ident(f, c.name);
    vfs_close(f);
    EXPECT_EQ(home.read("ident.txt"), c.ident) << c.name;
  }
}

TEST_F(Pov, SceneDeclaresStatuesBillboardsAndGround) {
  EXPECT_EQ(editor_handle_key('p', 1), 1);
  EXPECT_STREQ(editor.status, "Pov!");
  const std::string pov = home.read("fixture_oval/track.pov");
  char tail[200];
  // A POV-Ray height field fills the unit cube, so it is scaled to the terrain's size and height
  // range, then raised to the lowest height.
  snprintf(tail, sizeof tail, "\tscale <%f,%f,%f>\n\ttranslate <0,%f,0>\n}\n", ground_size(), height_range(),
           ground_size(), ground.min_height);
  EXPECT_NE(pov.find("#declare billboards = union {\n"), std::string::npos);
  EXPECT_NE(pov.find("#declare ground = height_field {\n\tpng \"terrain.png\"\n"), std::string::npos);
  // Matching the end of the file also checks that the ground is declared last.
  EXPECT_EQ(pov.substr(pov.size() - strlen(tail)), tail);
  const Statue* st = (const Statue*)track.statues.data;
  // Equal pointers mean that both statues use the same loaded model.
  if (track.statues.count >= 2 && st[0].model && st[0].model == st[1].model) {
    // One declaration of a shared model, an object for every statue of it.
    std::string decl = "#declare startgate = ";
    size_t first = pov.find(decl);
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(pov.find(decl, first + 1), std::string::npos);
    EXPECT_NE(pov.find("#declare statues = union {\n"), std::string::npos);
  }
  // Without statues the file begins with the billboards.
  const int32_t n = track.statues.count;
  // Only the count is cleared; the array stays, so restoring n brings the statues back.
  track.statues.count = 0;
  editor_export_pov();
  track.statues.count = n;
  // rfind from position 0 can match only at the very start of the file.
  EXPECT_EQ(home.read("fixture_oval/track.pov").rfind("#declare billboards = union {\n", 0), 0u);
  EXPECT_TRUE(std::filesystem::exists(home.home() + "/fixture_oval/track.pov.~1~"));
}

}  // namespace

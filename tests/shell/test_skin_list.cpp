// Skin lists: which images are offered for a prefix, in which order and
// under which data names.
#include <string>
#include <vector>

#include "core/vfs.h"
#include "session_test_util.h"

namespace {

using SkinLists = SessionTest;

std::vector<std::string> texts(const GrowArray& a) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < a.count; i++) {
    const char* s = ((const char* const*)a.data)[i];
    out.push_back(s ? s : "(none)");
  }
  return out;
}

TEST_F(SkinLists, GameDataListsTheLineUpSkins) {
  using V = std::vector<std::string>;
  EXPECT_EQ(texts(skin_lists[SKIN_RIDER].names), (V{"default", "alt1", "alt2", "alt3"}));
  EXPECT_EQ(texts(skin_lists[SKIN_RIDER].paths),
            (V{"(none)", "@rider_body-alt1.png", "@rider_body-alt2.png", "@rider_body-alt3.png"}));
  EXPECT_EQ(texts(skin_lists[SKIN_HEAD].names), (V{"default", "alt1", "alt2", "alt3"}));
  EXPECT_EQ(texts(skin_lists[SKIN_WHEELS].paths)[2], "@wheels-alt2.png");
  // The default bike's own prefix.
  EXPECT_EQ(texts(skin_lists[SKIN_BIKE].paths)[1], "@450sxfv2013-alt1.png");
  EXPECT_EQ(bike_setup.rider_texture.count, 4);
  EXPECT_EQ(skin_list_path(&skin_lists[SKIN_RIDER], 0), nullptr);
  EXPECT_EQ(skin_list_path(&skin_lists[SKIN_RIDER], 9), nullptr);
}

TEST_F(SkinLists, PrefixSuffixesScramblingAndOrder) {
  home.write("rider_body-zebra.png", "x");
  home.write("rider_body-zebra_norm.png", "x");
  home.write("rider_body-zebra_spec.png.scram", "x");
  home.write("gear/rider_body-moss.png.scram", "x");
  home.write("rider_body-zebra.jpg", "x");
  home.write("rider_body-.png", "x");          // empty display name
  home.write("Xrider_body-odd.png", "x");      // prefix not at the start of the base name
  home.write("kx250fv2013-blue.png", "x");
  home.write("kx250f-red.png", "x");
  home.write("kx250f-red.png.scram", "x");
  vfs_reset_for_tests();
  SkinList list = {};
  skin_list_by_prefix(&list, "rider_body-");
  using V = std::vector<std::string>;
  // Sorted by full file name: the sub-folder's entry first.
  EXPECT_EQ(texts(list.names), (V{"default", "moss", "", "alt1", "alt2", "alt3", "zebra"}));
  EXPECT_EQ(texts(list.paths), (V{"(none)", "@gear/rider_body-moss.png", "@rider_body-.png", "@rider_body-alt1.png",
                                  "@rider_body-alt2.png", "@rider_body-alt3.png", "@rider_body-zebra.png"}));
  // Literal prefixes; a plain image and its scrambled variant give two equal entries.
  skin_list_by_prefix(&list, "kx250f-");
  EXPECT_EQ(texts(list.names), (V{"default", "alt1", "alt2", "alt3", "red", "red"}));
  EXPECT_EQ(texts(list.paths)[4], "@kx250f-red.png");
  EXPECT_EQ(texts(list.paths)[5], "@kx250f-red.png");
  // Nothing qualifies: "default" alone; a rebuild only resets the counts.
  skin_list_by_prefix(&list, "nosuch-");
  EXPECT_EQ(texts(list.names), (V{"default"}));
  grow_free(&list.names);
  grow_free(&list.paths);
}

}  // namespace

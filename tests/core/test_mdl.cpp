// ".pq" models: format, cache, levels of detail, drawing and skinning.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/con.h"
#include "core/mdl.h"
#include "core/shader.h"
#include "core/vfs.h"
#include "shell/shell.h"
#include "data_folders.h"
#include "test_gl_util.h"
#include "test_util.h"
#include "tools/pq_write.h"
#include "view/view.h"

namespace {

// Writes small text models into a temporary folder, loads them and checks the result: which files
// are accepted, what the loader converts, how levels chain and are picked, and which cached models
// a sweep drops. mdl_load_file gives a list of blocks that the test frees with mdl_free_blocks,
// while models from mdl_get are found again by name and are not freed here. Warnings are read from
// the shared message ring, whose newest entry sits just before next: with next at 0, (0 + 999) %
// 1000 is entry 999. A warning has to be checked before another call adds one.
std::string last_message() { return message_ring.lines[(message_ring.next + 999) % 1000]; }

// One temporary folder serves as both data folders, so a file put at "m/a.pq" is what "@m/a.pq"
// finds. dir must stay declared before folders: members are built in that order and folders takes
// its paths from dir.
struct ModelTest : ::testing::Test {
  TempDir dir;
  DataFolders folders{dir.path, dir.path};
  std::string put(const std::string& name, const std::string& text) {
    std::string path = dir.file(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    write_file(path, text);
    return path;
  }
  // These settings are globals that outlive a test, and PickLevelByDistanceScaleAndBias changes
  // two of them, so each test starts from neutral values.
  void SetUp() override {
    shaders_enabled = 0;
    setting_model_lod_scale = 1;
    setting_model_lod_bias = 0;
  }
};

// Three vertex lines of position, normal and texture coordinates, then one line of corner indices.
// The header in front has to end in "3 1", three vertices and one triangle, to match.
const char* TRI = "0 1 0  0 0 1  0 0\n1 0 0  0 0 1  1 0\n0 0 0  0 0 1  0 1\n0 1 2\n";

// A later block that ends early is dropped and the ones before it stay, so "truncated second"
// gives 1. A bad index in a later block refuses the whole file, so "bad later index" gives 0. With
// three vertices the valid indices are 0 to 2.
TEST_F(ModelTest, FormatsAndRefusals) {
  struct Case {
    const char* name;
    std::string text;
    int blocks;  // 0: refused
  } cases[] = {
      {"pq1", std::string("PQ1\n0.05 0 0.5 0.5 0.5 3 1\n") + TRI, 1},
      {"pq3", std::string("PQ3\n0.05 0 0.5 0.5 0.5 3 1\n") + TRI, 0},
      {"two blocks", std::string("PQ1\n1 0 1 1 1 3 1\n") + TRI + "-1 0.5 1 1 1 3 1\n" + TRI, 2},
      {"truncated second", std::string("PQ1\n1 0 1 1 1 3 1\n") + TRI + "-1 0.5 1 1 1 3 1\n0 1 0\n", 1},
      {"first block short", "PQ1\n1 0 1 1 1 3 1\n0 0 0\n", 0},
      {"index out of range", std::string("PQ1\n1 0 1 1 1 3 1\n") + "0 1 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 0 0 0 0 1 0 1\n0 1 3\n", 0},
      {"negative index", std::string("PQ1\n1 0 1 1 1 3 1\n") + "0 1 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 0 0 0 0 1 0 1\n0 -1 2\n", 0},
      {"negative count", "PQ1\n1 0 1 1 1 -3 1\n", 0},
      {"huge count", "PQ1\n1 0 1 1 1 3 2000000000\n", 0},
      {"bad later index", std::string("PQ1\n1 0 1 1 1 3 1\n") + TRI + "1 0 1 1 1 3 1\n" + "0 1 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 0 0 0 0 1 0 1\n0 1 9\n", 0},
      {"huge bone count", std::string("PQ2\n100000 skel\n"), 0},
      {"legacy", std::string("3 1\n") + TRI, 1},
      {"legacy bad index", "3 1\n0 1 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 0 0 0 0 1 0 1\n5 1 2\n", 0},
  };
  for (auto& c : cases) {
    std::string path = put("m.pq", c.text);
    PqModel* m = mdl_load_file(path.c_str());
    // A refused file gives a null model, so the loop leaves the count at 0 and mdl_free_blocks is
    // handed null.
    int blocks = 0;
    for (PqBlock* b = m; b; b = b->next) blocks++;
    EXPECT_EQ(blocks, c.blocks) << c.name;
    mdl_free_blocks(m);
  }
}

TEST_F(ModelTest, ConversionsOnReading) {
  PqModel* m = mdl_load_file(put("a.pq", std::string("PQ1\n0.05 0 0.5 0.25 0.125 3 1\n") + TRI).c_str());
  ASSERT_TRUE(m);
  EXPECT_FLOAT_EQ(m->texcoords[1], 1);  // v stored as 1 - v
  EXPECT_FLOAT_EQ(m->colour[3], 1);     // alpha 1 for a lit block
  mdl_free_blocks(m);
  // The second number of a reflective block's header becomes its alpha: "-1 0.5" gives 0.5, where
  // the lit block above got 1 whatever its header said.
  m = mdl_load_file(put("b.pq", std::string("PQ1\n1 0 1 1 1 3 1\n") + TRI + "-1 0.5 1 1 1 3 1\n" + TRI).c_str());
  ASSERT_TRUE(m);
  EXPECT_EQ(m->reflective, 1);  // the first block carries the model's flag
  EXPECT_FLOAT_EQ(m->next->colour[3], 0.5f);
  mdl_free_blocks(m);
  // The legacy form has only the counts and no material, so the loader fills in f0 32, white and
  // no bones.
  m = mdl_load_file(put("c.pq", std::string("3 1\n") + TRI).c_str());
  ASSERT_TRUE(m);
  EXPECT_FLOAT_EQ(m->f0, 32);
  EXPECT_FLOAT_EQ(m->colour[0], 1);
  EXPECT_EQ(m->bone_count, 0);
  mdl_free_blocks(m);
}

// Each vertex line ends in one weight per bone, here six. The first vertex has five positive
// weights, 0.5, 0.3, 0.1, 0.1 and 0.2 on bones 0, 2, 3, 4 and 5, and only four slots. Bone 5 takes
// over the slot of bone 3, so the slots read 0, 2, 5, 4 and are not sorted by bone or weight. The
// kept weights add up to 1.1 and are divided by that to sum to 1 again.
TEST_F(ModelTest, BoneWeightsKeepFourLargestInFileOrder) {
  std::string text = "PQ2\n6 rider\n0 0 1 1 1 3 1\n";
  text += "0 1 0 0 0 1 0 0  0.5 0 0.3 0.1 0.1 0.2\n";
  text += "1 0 0 0 0 1 1 0  0 0 0 0 0 0\n";
  text += "0 0 0 0 0 1 0 1  0 1 0 0 0 0\n0 1 2\n";
  PqModel* m = mdl_load_file(put("w.pq", text).c_str());
  ASSERT_TRUE(m);
  EXPECT_EQ(last_message(), "Warning: vertex with more than 4 bone influences in '" + dir.file("w.pq") + "'");
  EXPECT_EQ(std::vector<int32_t>(m->bones, m->bones + 4), (std::vector<int32_t>{0, 2, 5, 4}));
  EXPECT_NEAR(m->weights[0], 0.5 / 1.1, 1e-6);
  EXPECT_NEAR(m->weights[1], 0.3 / 1.1, 1e-6);
  EXPECT_NEAR(m->weights[2], 0.2 / 1.1, 1e-6);
  EXPECT_NEAR(m->weights[3], 0.1 / 1.1, 1e-6);
  for (int k = 0; k < 4; k++) EXPECT_FLOAT_EQ(m->weights[4 + k], 0.25f);  // no positive weight
  // Four slots per vertex put the third vertex at index 8. Its whole weight is on bone 1, which
  // lands in the first slot.
  EXPECT_FLOAT_EQ(m->weights[8], 1);
  EXPECT_EQ(m->bones[8], 1);
  // the rest pose is kept behind the drawn half
  EXPECT_FLOAT_EQ(m->positions[3 * 3 + 1], 1);
  mdl_free_blocks(m);
}

// A level's number sets its distance as a power of two: _lod1 starts at 2 and _lod3 at 8. The
// chain runs from near to far although level 3 is written first. "a_lodx" has no number and
// "ab_lod2" belongs to another model, so neither may join.
TEST_F(ModelTest, LevelOfDetailChainDiscovery) {
  std::string tri = std::string("PQ1\n1 0 1 1 1 3 1\n") + TRI;
  put("m/a.pq", tri);
  put("m/a_lod3.pq", tri);
  {
    // a gzip member: listed with ".gz", loaded by the name without it
    std::filesystem::create_directories(dir.path / "m");
    gzFile gz = gzopen(dir.file("m/a_lod1.pq.gz").c_str(), "wb");
    ASSERT_TRUE(gz);
    gzwrite(gz, tri.data(), (unsigned)tri.size());
    gzclose(gz);
  }
  put("m/a_lodx.pq", tri);
  put("m/ab_lod2.pq", tri);
  PqModel* m = mdl_get("@m/a.pq");
  ASSERT_TRUE(m);
  ASSERT_TRUE(m->lod_next);
  EXPECT_FLOAT_EQ(m->lod_next->lod_distance, 2);
  ASSERT_TRUE(m->lod_next->lod_next);
  EXPECT_FLOAT_EQ(m->lod_next->lod_next->lod_distance, 8);
  EXPECT_EQ(m->lod_next->lod_next->lod_next, nullptr);
  // A name that differs only in case gives the same cached model, not a second copy, and leaves a
  // warning.
  EXPECT_EQ(mdl_get("@M/A.pq"), m);
  EXPECT_EQ(last_message(), "Warning: case mismatch on '@M/A.pq'");
  EXPECT_EQ(mdl_get("@m/none.pq"), nullptr);
}

// The model writer's coarser levels, found by the loader as the model's chain:
// a fine tube and a small lit cap merge into one thinner block, a reflective
// block keeps its own place and material, every kept vertex is one of the
// finest (edge collapses move no surface off the model), and the far level's
// smoothed box corners become one vertex each.
TEST_F(ModelTest, WrittenLevelsThinTheFinestIntoTheChain) {
  PqMesh tube = pq_cylinder(0.5f, 0, 4, 48);
  tube.f0 = 4;
  const float centre[3] = {0, 4.1f, 0};
  PqMesh cap = pq_box(centre, 0.3f, 0.1f, 0.3f);
  cap.f0 = 64;
  const float side[3] = {2, 1, 0};
  PqMesh chrome = pq_box(side, 0.5f, 0.4f, 0.5f);
  chrome.f0 = -1;
  for (PqVertex& v : chrome.vertices) v.uv[0] = v.uv[1] = 0.5f;  // one swatch, as the game's parts
  std::filesystem::create_directories(dir.path / "m");
  ASSERT_TRUE(pq_write_file_levels(dir.file("m/t.pq").c_str(), {tube, cap, chrome}));
  // The writer's two levels are numbered 4 and 5, which is why the loader gives them the distances
  // 16 and 32.
  EXPECT_EQ(pq_level_path("a/b.pq", 0), "a/b_lod4.pq");
  EXPECT_EQ(pq_level_path("a/b.pq", 1), "a/b_lod5.pq");
  PqModel* m = mdl_get("@m/t.pq");
  ASSERT_TRUE(m);
  ASSERT_TRUE(m->lod_next && m->lod_next->lod_next);
  EXPECT_FLOAT_EQ(m->lod_next->lod_distance, 16);
  EXPECT_FLOAT_EQ(m->lod_next->lod_next->lod_distance, 32);
  EXPECT_EQ(m->lod_next->lod_next->lod_next, nullptr);
  // Sums over the blocks of one level only; it follows next and not lod_next, so levels can be
  // compared with each other.
  auto triangles = [](const PqModel* level) {
    int32_t n = 0;
    for (const PqBlock* b = level; b; b = b->next) n += b->triangle_count;
    return n;
  };
  EXPECT_LT(triangles(m->lod_next), triangles(m) / 2);
  EXPECT_LT(triangles(m->lod_next->lod_next), triangles(m->lod_next));
  for (const PqModel* level = m->lod_next; level; level = level->lod_next) {
    SCOPED_TRACE(level->name);
    ASSERT_TRUE(level->next);
    EXPECT_EQ(level->f0, 4);  // the tube's material: it has the most triangles
    EXPECT_EQ(level->next->f0, -1);
    EXPECT_EQ(level->next->next, nullptr);
    EXPECT_TRUE(level->reflective);
    for (const PqBlock* b = level; b; b = b->next)
      for (int32_t i = 0; i < b->vertex_count; i++) {
        // Positions are compared byte by byte, with no tolerance, because a kept vertex has to be
        // an unchanged copy. A simplifier that moved vertices to a midpoint would fail here.
        const float* p = b->positions + (size_t)i * 3;
        bool found = false;
        for (const PqBlock* f = m; f && !found; f = f->next)
          for (int32_t j = 0; j < f->vertex_count && !found; j++)
            found = !memcmp(p, f->positions + (size_t)j * 3, sizeof(float) * 3);
        EXPECT_TRUE(found) << "vertex " << i;
      }
  }
  // Six faces with four corners each make 24 vertices. At the far level the three that meet at
  // each corner are joined, which leaves 8.
  EXPECT_EQ(m->lod_next->next->vertex_count, 24);  // hard edges: a box keeps its faces' own corners
  EXPECT_EQ(m->lod_next->lod_next->next->vertex_count, 8);
}

// From far off a tube thinner than half the level's error (under a pixel)
// may thin down to nothing, one thicker thins but keeps its body.
TEST_F(ModelTest, ThinnedPiecesThickerThanAPixelStay) {
  // Half of the 0.15 error is 0.075: the 0.02 tube lies under it and the 0.1 tube over it, so only
  // the thin one may vanish.
  PqMesh thick = pq_cylinder(0.1f, 0, 3, 24), thin = pq_cylinder(0.02f, 0, 3, 24);
  // The shift along x keeps the tubes apart after the merge, so that x > 1 tells which one a
  // triangle came from.
  for (PqVertex& v : thin.vertices) v.p[0] += 2;
  pq_merge(&thick, thin);
  // Counted after the merge, so this covers the triangles of both tubes.
  const size_t finest = thick.triangles.size() / 3;
  const std::vector<PqMesh> far = pq_simplify({thick}, 0.15f, true);
  ASSERT_EQ(far.size(), 1u);
  size_t near_axis = 0, off_axis = 0;
  // triangles is a flat list of indices, three to a triangle. Looking at the first corner is
  // enough, since the tubes lie 2 apart.
  for (size_t t = 0; t < far[0].triangles.size(); t += 3)
    (far[0].vertices[(size_t)far[0].triangles[t]].p[0] > 1 ? off_axis : near_axis)++;
  EXPECT_LT(off_axis, near_axis);
  EXPECT_GE(near_axis, 8u);  // a prism's sides at least
  EXPECT_LT(near_axis, finest / 4);
}

// A level starts exactly at its distance: 2 picks l1 and 1.9 still picks the full model. At
// distance 1, a scale of 4 or a bias of 3 is enough to pass 2 but not 8, so both pick l1.
TEST_F(ModelTest, PickLevelByDistanceScaleAndBias) {
  // The levels are linked by hand on the stack, so they need no files and must not be freed.
  PqModel full = {}, l1 = {}, l2 = {};
  full.lod_next = &l1;
  l1.lod_distance = 2;
  l1.lod_next = &l2;
  l2.lod_distance = 8;
  struct Case {
    float distance, scale, bias;
    const PqModel* want;
  } cases[] = {{1.9f, 1, 0, &full}, {2, 1, 0, &l1}, {7.9f, 1, 0, &l1}, {8, 1, 0, &l2}, {1, 1, 3, &l1},
               {1, 4, 0, &l1},      {0, 1, 0, &full}};
  for (auto& c : cases) {
    setting_model_lod_scale = c.scale;
    setting_model_lod_bias = c.bias;
    EXPECT_EQ(mdl_pick_lod(&full, c.distance), c.want) << c.distance << " " << c.scale << " " << c.bias;
  }
}

// The bound drawers cull by: the farthest vertex over every block of every
// level, a skinned block measured in its rest pose.
TEST_F(ModelTest, RadiusCoversEveryBlockAndLevel) {
  // The first vertex, 3 4 0, lies 5 from the origin, while the vertices of TRI reach only 1. The
  // block's own radius therefore stays 1 and only mdl_radius gives 5.
  const std::string far_block = "-1 0.5 1 1 1 3 1\n3 4 0  0 0 1  0 0\n1 0 0  0 0 1  1 0\n0 0 0  0 0 1  0 1\n0 1 2\n";
  PqModel* two = mdl_load_file(put("two.pq", std::string("PQ1\n1 0 1 1 1 3 1\n") + TRI + far_block).c_str());
  ASSERT_TRUE(two && two->next);
  EXPECT_FLOAT_EQ(two->radius, 1);
  EXPECT_FLOAT_EQ(mdl_radius(two), 5);
  // Two bones, each vertex wholly on one: weights follow the normal and uv.
  PqModel* skinned = mdl_load_file(
      put("skin.pq", "PQ2\n2 rig\n4 1 1 1 1 3 1\n0 0 -6  0 0 1  0 0  1 0\n1 0 0  0 0 1  1 0  0 1\n"
                     "0 0 0  0 0 1  0 1  1 0\n0 1 2\n")
          .c_str());
  ASSERT_TRUE(skinned && skinned->bone_count == 2);
  // Bone 1 moves 50 along x and takes the vertex at x = 1 with it to about 51. The radius must
  // still come out as 6, from the rest vertex at z = -6; measuring the drawn half would give the
  // larger number.
  const float centres[6] = {0, 0, 0, 0, 0, 0}, moved[6] = {0, 0, 0, 50, 0, 0};
  const float turns[18] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  mdl_skin_cpu(skinned, centres, moved, turns, 2);  // the drawn half moves, the rest pose stays
  EXPECT_FLOAT_EQ(mdl_radius(skinned), 6);
  PqModel* coarse = mdl_load_file(put("coarse.pq", std::string("PQ1\n1 0 1 1 1 3 1\n") + TRI).c_str());
  ASSERT_TRUE(coarse);
  two->lod_next = coarse;
  EXPECT_FLOAT_EQ(mdl_radius(two), 5);
  // Setting the field by hand shows that mdl_radius takes a block's stored radius and does not
  // measure its vertices again.
  coarse->radius = 9;
  EXPECT_FLOAT_EQ(mdl_radius(two), 9);
  EXPECT_FLOAT_EQ(mdl_radius(nullptr), 0);
  // coarse was linked in by hand and has its own turn in the loop below, so the link is undone
  // before anything is freed.
  two->lod_next = nullptr;
  for (PqModel* m : {two, skinned, coarse}) mdl_free_blocks(m);
}

// A model loaded at generation 0 counts as permanent until it is looked up on a track. That lookup
// puts early at generation 1, so the sweep at generation 2 drops it, while perm was not looked up
// again and stays.
TEST_F(ModelTest, GenerationsSweep) {
  std::string tri = std::string("PQ1\n1 0 1 1 1 3 1\n") + TRI;
  mdl_generation = 0;
  PqModel* early = mdl_get(put("early.pq", tri).c_str());
  PqModel* permanent = mdl_get(put("perm.pq", tri).c_str());
  ASSERT_TRUE(early && permanent);
  mdl_generation = 1;
  EXPECT_EQ(mdl_get(dir.file("early.pq").c_str()), early);  // used on track 1
  mdl_generation = 2;
  setting_verbosity = 1;
  // early points to a deleted model from here on, so only the message about it is checked.
  mdl_delete_unused();
  setting_verbosity = 0;
  EXPECT_EQ(last_message(), "deleting model " + dir.file("early.pq"));
  // This has to be read before the next mdl_get, because a lookup during a track marks the model
  // as used there.
  EXPECT_EQ(permanent->generation, 0);  // never used on a track: kept
  EXPECT_EQ(mdl_get(dir.file("perm.pq").c_str()), permanent);
}

// The variant is the part of the skin's name between its first and second hyphen: "x-red-2013.png"
// gives "red" and "a-b-c-d" gives "b". With one hyphen there is no variant. The model name needs
// the extension at its end, and a dot in a folder name does not count as one.
TEST_F(ModelTest, SkinVariantNames) {
  struct Case {
    const char* model;
    const char* skin;
    const char* want;
  } cases[] = {{"@bikes/x.pq", "@skins/x-red-2013.png", "@bikes/x-red.pq"},
               {"@bikes/x.pq", "@skins/x-red.png", nullptr},
               {"@bikes/x", "@skins/x-red-2013.png", nullptr},
               {"@bi.kes/x", "@skins/x-red-2013.png", nullptr},
               {"@bikes/x.pq", "a-b-c-d", "@bikes/x-b.pq"}};
  for (auto& c : cases) {
    char* got = str_variant_name(c.model, c.skin, ".pq");
    if (c.want) EXPECT_STREQ(got, c.want) << c.model << " " << c.skin;
    else EXPECT_EQ(got, nullptr) << c.model << " " << c.skin;
    free(got);
  }
  std::string tri = std::string("PQ1\n1 0 1 1 1 3 1\n") + TRI;
  put("skins/x-red.pq", tri);
  put("bikes/x.pq", tri);
  // There is no bikes/x-red.pq, so the model is found beside the skin instead.
  PqModel* m = mdl_load_for_skin("@bikes/x.pq", "@skins/x-red-2013.png", 1);
  ASSERT_TRUE(m);
  EXPECT_STREQ(mdl_get_name(m), "@skins/x-red.pq");
  // A skin that names a variant does not fall back to the plain model when neither file exists.
  // Only a skin without a variant, here null, gives the plain one.
  EXPECT_EQ(mdl_load_for_skin("@bikes/x.pq", "@skins/x-blue-1.png", 1), nullptr);
  EXPECT_EQ(last_message(), "Warning: Can't load @bikes/x-blue.pq or @skins/x-blue.pq");
  EXPECT_EQ(mdl_load_for_skin("@bikes/x.pq", nullptr, 1), mdl_get("@bikes/x.pq"));
}

// Straight up maps to the centre of the picture, 0.5 0.5. A level direction lies 0.25 away from it
// and straight down 0.5 away.
TEST_F(ModelTest, EnvironmentCoordinatesStayFinite) {
  struct Case {
    float w[3];
    float u, v;
  } cases[] = {{{1, 0, 0}, 0.75f, 0.5f}, {{0, 0, 1}, 0.5f, 0.75f}, {{0, 1, 0}, 0.5f, 0.5f}, {{0, -1, 0}, 1.0f, 0.5f}};
  for (auto& c : cases) {
    float u, v;
    mdl_env_coord(c.w, &u, &v);
    EXPECT_TRUE(std::isfinite(u) && std::isfinite(v));
    EXPECT_NEAR(u, c.u, 1e-5);
    EXPECT_NEAR(v, c.v, 1e-5);
  }
  // straight down lies on the rim at distance 0.5 from the centre
  float down[3] = {0, -1, 0}, u, v;
  // Straight down has no horizontal part to say where on the rim it belongs, which is where a
  // division by zero would show.
  mdl_env_coord(down, &u, &v);
  EXPECT_NEAR(std::hypot(u - 0.5f, v - 0.5f), 0.5f, 1e-5);
}

// A box has 24 vertices because each face keeps its own four corners and normal. Each tangent must
// have length 1 and stand at a right angle to its normal, so both dot products are checked.
TEST_F(ModelTest, TangentsFollowTextureU) {
  float c[3] = {0, 0, 0};
  PqMesh box = pq_box(c, 1, 1, 1);
  PqModel* m = mdl_load_file(put("box.pq", pq_write({box})).c_str());
  ASSERT_TRUE(m);
  EXPECT_EQ(m->vertex_count, 24);
  for (int i = 0; i < m->vertex_count; i++) {
    const float* t = m->tangents + i * 3;
    const float* n = m->normals + i * 3;
    EXPECT_NEAR(t[0] * t[0] + t[1] * t[1] + t[2] * t[2], 1, 1e-5);
    EXPECT_NEAR(t[0] * n[0] + t[1] * n[1] + t[2] * n[2], 0, 1e-5);
  }
  mdl_free_blocks(m);
}

TEST_F(ModelTest, PovMeshExport) {
  PqModel* m = mdl_load_file(put("a.pq", std::string("PQ1\n1 0 1 1 1 3 1\n") + TRI).c_str());
  ASSERT_TRUE(m);
  VfsFile* f = vfs_open(dir.file("out.pov").c_str(), "wb");
  ASSERT_TRUE(f);
  mdl_write_pov_mesh2(m, f);
  vfs_close(f);
  std::string text = read_file(dir.file("out.pov"));
  // The first 50 characters end inside the first vertex, just after its y, so this pins the count
  // and the start of the list.
  EXPECT_EQ(text.substr(0, 50), "mesh2 {\n\tvertex_vectors {\n\t\t3\n\t\t<0.000000,1.000000");
  EXPECT_NE(text.find("\tface_indices {\n\t\t1\n\t\t<0,1,2>\n\t}\n}\n"), std::string::npos);
  EXPECT_NE(text.find("\t\t<0.000000,1.000000>,\n"), std::string::npos);  // flipped v
  mdl_free_blocks(m);
}

}  // namespace

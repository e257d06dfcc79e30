#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "sim_test_world.h"
#include "track/shape.h"

namespace {

SphereSet* parse(const std::string& text) { return shape_parse("@x.shp", text.data(), (int32_t)text.size()); }

}  // namespace

TEST(ShapeParse, ReadsSpheresAndTheBoundRadius) {
  SphereSet* s = parse("2\n3 4 0 1 0.8 2500 250\n -1.5e0\t0 0 0.25 1 100 10 trailing words");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->count, 2);
  EXPECT_STREQ(shape_get_name(s), "@x.shp");
  EXPECT_FLOAT_EQ(s->spheres[0].centre[1], 4.0f);
  EXPECT_FLOAT_EQ(s->spheres[0].stiffness, 2500.0f);
  EXPECT_FLOAT_EQ(s->spheres[1].centre[0], -1.5f);
  EXPECT_FLOAT_EQ(s->spheres[1].damping, 10.0f);
  EXPECT_GE(shape_get_radius(s), 6.0f);
  EXPECT_EQ(s->source_set, nullptr);
  free(s);
}

TEST(ShapeParse, MalformedFilesGiveNone) {
  const char* bad[] = {
      "",                                          // no count
      "-1",                                        // negative count
      "3 0 0 0 1 1 1 1  0 0 0 1 1 1 1",            // three promised, two given
      "1 0 0 0 1 1 1",                             // a sphere cut short
      "1 0 0 x 1 1 1 1",                           // not a number
      "1 0 0 0 nan 1 1 1",                         // not finite
      "1 0 inf 0 1 1 1 1",
      "4097",                                      // over the sphere cap
      "99999999999",
  };
  for (const char* text : bad) EXPECT_EQ(parse(text), nullptr) << text;
  SphereSet* empty = parse("0");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->count, 0);
  EXPECT_EQ(empty->bound_radius, 0.0f);
  free(empty);
}

TEST(ShapeParse, TheCapItselfIsAccepted) {
  std::string text = std::to_string((int)SHAPE_MAX_SPHERES);
  for (int i = 0; i < SHAPE_MAX_SPHERES; i++) text += " 0 0 0 0.1 1 1 1";
  SphereSet* s = parse(text);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->count, SHAPE_MAX_SPHERES);
  free(s);
}

TEST(ShapeCache, ReadsOnceAndHandsOutPrivateCopies) {
  // The cache lives for the process and forgets nothing: names of their own
  // on every run keep an earlier run's sets out of this one.
  static int run = 0;
  const std::string at = "@run" + std::to_string(++run) + "_";
  const std::string cache_a = at + "cache_a.shp", cache_a_upper = at + "CACHE_A.shp";
  const std::string missing = at + "missing.shp", broken = at + "broken.shp", huge = at + "huge.shp";
  test_shape_file(cache_a, "1 0 1 0 0.5 1 2 3");
  test_shape_file(cache_a_upper, "1 0 2 0 0.5 1 2 3");
  SphereSet* a = shape_load_sphere_set(cache_a.c_str());
  ASSERT_NE(a, nullptr);
  // Read once: the second request is served from the cache.
  test_remove_file(cache_a);
  SphereSet* b = shape_load_sphere_set(cache_a.c_str());
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->source_set, b->source_set);
  EXPECT_EQ(a->spheres, (Sphere*)(a + 1));
  EXPECT_STREQ(a->name, cache_a.c_str());
  EXPECT_NE(a->name, b->name);
  EXPECT_EQ(std::memcmp(a->spheres, b->spheres, sizeof(Sphere)), 0);
  // Names are compared exactly: another text is another file.
  SphereSet* c = shape_load_sphere_set(cache_a_upper.c_str());
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c->source_set, a->source_set);
  EXPECT_EQ(shape_load_sphere_set(missing.c_str()), nullptr);
  // A malformed file is not cached, so a mended one is read later.
  test_shape_file(broken, "2 0 0 0 1 1 1 1");
  EXPECT_EQ(shape_load_sphere_set(broken.c_str()), nullptr);
  test_shape_file(broken, "1 0 0 0 1 1 1 1");
  SphereSet* d = shape_load_sphere_set(broken.c_str());
  ASSERT_NE(d, nullptr);
  // A file larger than any shape is refused.
  test_shape_file(huge, "1 0 0 0 1 1 1 1" + std::string(2 << 20, ' '));
  EXPECT_EQ(shape_load_sphere_set(huge.c_str()), nullptr);
  free(a);
  free(b);
  free(c);
  free(d);
}

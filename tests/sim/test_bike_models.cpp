/*
 * Checks the built-in bike model table against values kept here by hand. The table is walked by
 * index, so the expected rows must stand in the same order, and the stem in each gives the file
 * names that the table row should carry. Further tests look up single rows by name and compare
 * sample numbers, count the distinct torque curves, and try the lookup with its fallback. The last
 * test feeds menu settings to the functions that turn them into spring rates, preloads and oil
 * levels.
 */
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/bike.h"

namespace {

// The stem is stored apart from the name because it cannot be derived from it: crf250(2013) uses
// crf250v2010, and kx450f serves both the 2013 and the 2011 row.
struct Row {
  const char* name;
  const char* stem;
  const char* engine_class;
};

// A model added to or moved in the table needs the same change at the same position here, and the
// special case for index 40 below has to move with it. Too few rows would leave null stems, which
// file() cannot take. The class does not follow from the name either: 350sxf is 250f in the 2013
// row and 450f in the 2011 row.
const Row expected[BIKE_MODEL_COUNT] = {
    {"crf450(2013)", "crf450v2013", "450f"}, {"kx450f(2013)", "kx450f", "450f"},
    {"rmz450(2013)", "rmz450", "450f"},      {"yz450f(2013)", "yz450f", "450f"},
    {"450sxf(2013)", "450sxfv2013", "450f"}, {"350sxf(2013)", "350sxfv2013", "250f"},
    {"crf450(2011)", "crf450", "450f"},      {"kx450f(2011)", "kx450f", "450f"},
    {"rmz450(2011)", "rmz450", "450f"},      {"yz450f(2011)", "yz450f", "450f"},
    {"450sxf(2011)", "450sxf", "450f"},      {"350sxf(2011)", "350sxf", "450f"},
    {"250sx(2012)", "250sx", "250"},         {"cr250(2007)", "cr250", "250"},
    {"kx250(2006)", "kx250", "250"},         {"rm250(2008)", "rm250", "250"},
    {"yz250(2012)", "yz250", "250"},         {"crf250(2013)", "crf250v2010", "250f"},
    {"kx250f(2013)", "kx250fv2013", "250f"}, {"rmz250(2013)", "rmz250v2010", "250f"},
    {"yz250f(2013)", "yz250fv2010", "250f"}, {"250sxf(2013)", "250sxfv2013", "250f"},
    {"crf250(2009)", "crf250", "250f"},      {"kx250f(2009)", "kx250f", "250f"},
    {"rmz250(2009)", "rmz250", "250f"},      {"yz250f(2009)", "yz250f", "250f"},
    {"250sxf(2009)", "250sxf", "250f"},      {"crf250(2008)", "crf250", "250f"},
    {"kx250f(2008)", "kx250f", "250f"},      {"rmz250(2008)", "rmz250", "250f"},
    {"yz250f(2008)", "yz250f", "250f"},      {"cr125", "cr125", "125"},
    {"kx125", "kx125", "125"},               {"rm125", "rm125", "125"},
    {"yz125", "yz125", "125"},               {"125sx", "125sx", "125"},
    {"crf250(2007)", "crf250", "250f"},      {"kx250f(2007)", "kx250f", "250f"},
    {"rmz250(2007)", "rmz250", "250f"},      {"yz250f(2007)", "yz250f", "250f"},
    {"yz250f_se(2006)", "yz250f", "250f"},   {"rs50cr", "cr125", "50"},
    {"rs50kx", "kx125", "50"},               {"rs50rm", "rm125", "50"},
    {"rs50yz", "yz125", "50"},
};

// Returning std::string makes EXPECT_EQ compare the text; two plain char pointers would be
// compared by address.
std::string file(const char* stem, const char* suffix) { return std::string("@") + stem + suffix; }

}  // namespace

TEST(BikeModels, RowsInOrderWithTheirFilesAndAnEndEntry) {
  const BikeModel* t = bikemodel_table();
  for (int i = 0; i < BIKE_MODEL_COUNT; i++) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_STREQ(t[i].name, expected[i].name);
    EXPECT_STREQ(t[i].engine_class, expected[i].engine_class);
    EXPECT_EQ(t[i].frame_model_file, file(expected[i].stem, "_frame.pq"));
    EXPECT_EQ(t[i].fork_upper_model_file, file(expected[i].stem, "_fork_upper.pq"));
    EXPECT_EQ(t[i].fork_lower_model_file, file(expected[i].stem, "_fork_lower.pq"));
    EXPECT_EQ(t[i].swingarm_model_file, file(expected[i].stem, "_swingarm.pq"));
    EXPECT_EQ(t[i].side_plates_model_file, file(expected[i].stem, "_side_plates.pq"));
    EXPECT_EQ(t[i].front_plate_model_file, file(expected[i].stem, "_front_plate.pq"));
    // Index 40 is yz250f_se(2006), which shares the yz250f part models but has a skin of its own.
    if (i == 40) EXPECT_STREQ(t[i].bike_skin_file, "@yz250f_se.png");
    else EXPECT_EQ(t[i].bike_skin_file, file(expected[i].stem, ".png"));
    EXPECT_STREQ(t[i].frame_shape_file, "@generic_frame.shp");
    EXPECT_STREQ(t[i].front_wheel_shape_file, "@front_wheel.shp");
    EXPECT_STREQ(t[i].rider_shape_file, "@generic_rider.shp");
    EXPECT_FLOAT_EQ(t[i].front_wheel.ring_radius, 0.833333f);
    EXPECT_FLOAT_EQ(t[i].rear_wheel.axle[2], 6.0f);
    // This compares addresses, not numbers: the rows share one pose, so a change to it reaches
    // every model.
    EXPECT_EQ(t[i].rider_bind_pose, t[0].rider_bind_pose);
    EXPECT_EQ(t[i].closed_torque[0], 2.0f);
    EXPECT_EQ(t[i].closed_torque[1], 2.0f);
    EXPECT_EQ(t[i].closed_torque[2], 1.0f);
    EXPECT_EQ(t[i].closed_torque[3], 0.0f);
    // The open curve reaches 0 at the top rpm or up to 1500 rpm above it.
    int zero = -1;
    // Finds the first step from positive torque to zero or below; points are 500 rpm apart. A
    // crossing at index 24 means 12000 rpm, which allows a max_rpm from 10500 to 12000.
    for (int k = 1; k < TORQUE_POINTS && zero < 0; k++)
      if (t[i].open_torque[k] <= 0.0f && t[i].open_torque[k - 1] > 0.0f) zero = k;
    // With no crossing, zero is still -1 and the test ends here, leaving the later rows unchecked.
    ASSERT_GE(zero, 0);
    EXPECT_GE(zero * 500.0f, t[i].max_rpm);
    EXPECT_LE(zero * 500.0f, t[i].max_rpm + 1500.0f);
  }
  // The table holds one entry more than the count, so a loop can run until it meets a null name.
  EXPECT_EQ(t[BIKE_MODEL_COUNT].name, nullptr);
  EXPECT_FLOAT_EQ(t[0].rider_bind_pose[4][1], -2.208f);
}

TEST(BikeModels, TheSetupDefaultRowAsGiven) {
  const BikeModel* m = bikemodel_find("450sxf(2013)");
  ASSERT_NE(m, nullptr);
  EXPECT_FLOAT_EQ(m->primary_ratio, 2.375f);
  EXPECT_FLOAT_EQ(m->countershaft_teeth, 14.0f);
  EXPECT_FLOAT_EQ(m->rear_sprocket_teeth, 50.0f);
  EXPECT_FLOAT_EQ(m->gear_ratio[3], 1.181818f);
  // This row has no positive ratio at index 5 while rs50yz has one, so the number of usable ratios
  // differs between models.
  EXPECT_LE(m->gear_ratio[5], 0.0f);
  EXPECT_FLOAT_EQ(m->open_torque[15], 33.9f);
  // At 500 rpm per point, index 15 is 7500 rpm, 24 is 12000 and 49 is 24500, where even the open
  // curve is negative.
  EXPECT_FLOAT_EQ(m->open_torque[24], 0.0f);
  EXPECT_FLOAT_EQ(m->open_torque[49], -34.0f);
  EXPECT_FLOAT_EQ(m->closed_torque[48], -23.0f);
  EXPECT_FLOAT_EQ(m->closed_torque[49], -23.0f);
  EXPECT_FLOAT_EQ(m->frame_mass, 4.735f);
  EXPECT_FLOAT_EQ(bikemodel_find("rs50yz")->gear_ratio[5], 0.956522f);
  EXPECT_FLOAT_EQ(bikemodel_find("rm125")->max_rpm, 13750.0f);
  EXPECT_FLOAT_EQ(bikemodel_find("rs50rm")->max_rpm, 13750.0f);
  EXPECT_FLOAT_EQ(bikemodel_find("350sxf(2013)")->crank_inertia, 0.006836f);
  EXPECT_FLOAT_EQ(bikemodel_find("rs50kx")->clutch_constant[0], 1200.0f);
}

TEST(BikeModels, FortyOneDistinctTorqueCurvePairs) {
  const BikeModel* t = bikemodel_table();
  std::set<std::vector<float>> pairs;
  for (int i = 0; i < BIKE_MODEL_COUNT; i++) {
    std::vector<float> v(t[i].closed_torque, t[i].closed_torque + TORQUE_POINTS);
    v.insert(v.end(), t[i].open_torque, t[i].open_torque + TORQUE_POINTS);
    // Both curves are joined into one key, so two rows merge only if both match. With 45 rows, 41
    // keys mean that four rows repeat an earlier pair.
    pairs.insert(v);
  }
  EXPECT_EQ(pairs.size(), 41u);
  auto same = [](const BikeModel* a, const BikeModel* b) {
    // memcmp wants equal bits, which is stricter than the set's float comparison, where 0.0 and
    // -0.0 count as equal.
    return std::memcmp(a->open_torque, b->open_torque, sizeof a->open_torque) == 0 &&
           std::memcmp(a->closed_torque, b->closed_torque, sizeof a->closed_torque) == 0;
  };
  EXPECT_TRUE(same(bikemodel_find("yz250f(2007)"), bikemodel_find("yz250f_se(2006)")));
  EXPECT_TRUE(same(bikemodel_find("rs50cr"), bikemodel_find("rs50rm")));
}

TEST(BikeModels, LookupIsExactAndTheFallbackPicksByClass) {
  EXPECT_EQ(bikemodel_find("450SXF(2013)"), nullptr);
  EXPECT_EQ(bikemodel_find(""), nullptr);
  // Case matters, so this name misses the exact lookup, and the 450 in it does not help: it gets
  // the same row as null. An unknown name with 125 in it gets cr125, but an exact match comes
  // first, as rm125 shows.
  EXPECT_STREQ(bikemodel_find_or_fallback("450SXF(2013)")->name, "kx250f(2013)");
  EXPECT_STREQ(bikemodel_find_or_fallback("my125special")->name, "cr125");
  EXPECT_STREQ(bikemodel_find_or_fallback(nullptr)->name, "kx250f(2013)");
  EXPECT_STREQ(bikemodel_find_or_fallback("rm125")->name, "rm125");
}

TEST(BikeModels, MenuValues) {
  struct Spring {
    const char* row;
    float fork[2], shock[2];
  } springs[] = {
      {"450sxf(2013)", {0.28f, 0.68f}, {3.7f, 7.7f}}, {"350sxf(2011)", {0.28f, 0.68f}, {3.7f, 7.7f}},
      {"cr250(2007)", {0.24f, 0.64f}, {3.1f, 7.1f}},  {"kx250f(2009)", {0.25f, 0.65f}, {3.3f, 7.3f}},
      {"yz125", {0.24f, 0.64f}, {2.7f, 6.7f}},        {"rs50rm", {0.23f, 0.63f}, {2.7f, 6.7f}},
  };
  // Settings outside 0 to 1 are clamped: -0.5 acts as 0 and 7 as 1. The fork range spans 0.4 and
  // the shock range 4 in each of these rows.
  for (const Spring& s : springs) {
    const BikeModel* m = bikemodel_find(s.row);
    SCOPED_TRACE(s.row);
    EXPECT_NEAR(bikemodel_fork_spring_rate(m, 0), s.fork[0], 1e-4f);
    EXPECT_NEAR(bikemodel_fork_spring_rate(m, 1), s.fork[1], 1e-4f);
    EXPECT_NEAR(bikemodel_fork_spring_rate(m, -0.5f), s.fork[0], 1e-4f);
    EXPECT_NEAR(bikemodel_fork_spring_rate(m, 7), s.fork[1], 1e-4f);
    EXPECT_NEAR(bikemodel_shock_spring_rate(m, 0), s.shock[0], 1e-3f);
    EXPECT_NEAR(bikemodel_shock_spring_rate(m, 1), s.shock[1], 1e-3f);
    EXPECT_NEAR(bikemodel_fork_preload(m, 1), 25.4f, 1e-3f);
    EXPECT_NEAR(bikemodel_shock_preload(m, 1), 8.382f, 1e-3f);
    // The oil level runs the other way: a higher setting lowers it, from 127 through 101.6 at half
    // to 76.2.
    EXPECT_NEAR(bikemodel_fork_oil_level(m, 0), 127.0f, 1e-3f);
    EXPECT_NEAR(bikemodel_fork_oil_level(m, 1), 76.2f, 1e-3f);
    EXPECT_NEAR(bikemodel_fork_oil_level(m, 0.5f), (127.0f + 76.2f) / 2, 1e-3f);
  }
  const BikeModel* m = bikemodel_find("crf450(2013)");
  EXPECT_EQ(bikemodel_front_sprocket(m), 13.0f);
  EXPECT_EQ(bikemodel_rear_sprocket(m), 48.0f);
  // NaN fails every ordered comparison and can slip through a simple range clamp, so its result is
  // pinned separately.
  EXPECT_EQ(bikemodel_fork_preload(m, NAN), 0.0f);
}

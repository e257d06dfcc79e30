// The built-in bike models. Every row shares the geometry of the chassis,
// wheels and rider; the class sets give masses, suspension and engine
// constants; gearing and torque curves are the model's own. The table is
// built once, on first use, and kept for the run.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "sim/bike.h"
#include "sim/sim_local.h"

namespace {

// Builds a complete BikeModel for each row of a compact table and finds models by name. A row
// picks a class set, a gearing and a curve number, and build_row merges these with geometry common
// to all rows. The first call to table fills one static Table, which also stores the generated
// file names and ends in a zeroed row whose null name stops the search loops. The setting
// functions then map 0 to 1 onto a model's range in menu units.
const float bind_pose[9][3] = {
    {-1.456f, 0.875f, 0.01f}, {1.456f, 0.875f, 0.01f},  {-0.556f, 0.875f, 0.01f},
    {0.556f, 0.875f, 0.01f},  {-0.269f, -2.208f, 0.01f}, {0.269f, -2.208f, 0.01f},
    {-0.269f, -0.88f, 0.01f}, {0.269f, -0.88f, 0.01f},   {0.0f, -0.88f, 0.01f},
};

// Masses, suspension and engine constants shared by a set of rows.
struct ClassSet {
  float frame_mass, fork_mass, swingarm_mass;
  // The pairs differ in meaning: the spring pairs are the soft and stiff ends of a setting's
  // range, the damping pairs a compression base followed by a rebound base. build_row tells them
  // apart by index alone.
  float fork_spring[2], fork_damping[2];
  float shock_spring[2], shock_damping[2];
  // bike_drivetrain reads clutch[0] as a spring rate and clutch[1] as damping. It divides by
  // crank_inertia, so a value of zero or less makes it return before the crank advances.
  float crank_inertia, clutch[2];
  // bike_auto_shift compares the two shift points with the rpm that the rear wheel's speed implies
  // in the current gear, not with crank speed.
  float shift_down, shift_up, max_rpm;
  float rider_mass;
  float peak_torque, peak_rpm;  // lbf ft, rpm: the open-throttle curve's peak
};

// These values index class_sets, so both lists must keep the same order. Each RM set repeats the
// one before it with a higher max_rpm; SET_125RM also peaks 500 rpm later.
enum { SET_450, SET_350, SET_250, SET_250F, SET_125, SET_125RM, SET_50, SET_50RM };

const ClassSet class_sets[] = {
    {4.735f, 0.703125f, 0.5025f, {376.30261f, 913.87781f}, {60, 32}, {2486.2852f, 5174.1611f}, {800, 650},
     0.00885f, {7500, 0.75f}, 6000, 10500, 12000, 5.46875f, 33.9f, 7500},
    {4.735f, 0.703125f, 0.5025f, {376.30261f, 913.87781f}, {60, 32}, {2486.2852f, 5174.1611f}, {800, 650},
     0.006836f, {7500, 0.75f}, 6000, 10500, 12000, 5.46875f, 28.5f, 8500},
    {4.365625f, 0.75375f, 0.589375f, {322.54510f, 860.12030f}, {60, 30}, {2083.1038f, 4770.9795f}, {800, 600},
     0.006836f, {7500, 0.75f}, 6000, 9000, 10500, 5.46875f, 30.5f, 7000},
    {4.24f, 0.703125f, 0.504375f, {335.98450f, 873.55969f}, {60, 30}, {2217.4976f, 4905.3735f}, {800, 600},
     0.004883f, {7500, 0.75f}, 8000, 12500, 13250, 4.6875f, 21.0f, 10000},
    {3.65375f, 0.739688f, 0.541875f, {322.54510f, 860.12030f}, {60, 30}, {1814.3163f, 4502.1919f}, {800, 600},
     0.004883f, {7500, 0.75f}, 9400, 12000, 12750, 4.6875f, 15.0f, 10500},
    {3.65375f, 0.739688f, 0.541875f, {322.54510f, 860.12030f}, {60, 30}, {1814.3163f, 4502.1919f}, {800, 600},
     0.004883f, {7500, 0.75f}, 9400, 12000, 13750, 4.6875f, 15.0f, 11000},
    {3.34125f, 0.739688f, 0.541875f, {309.10574f, 846.68091f}, {60, 30}, {1814.3163f, 4502.1919f}, {800, 600},
     0.001194f, {1200, 1.0f}, 9400, 12000, 12750, 4.6875f, 6.5f, 10000},
    {3.34125f, 0.739688f, 0.541875f, {309.10574f, 846.68091f}, {60, 30}, {1814.3163f, 4502.1919f}, {800, 600},
     0.001194f, {1200, 1.0f}, 9400, 12000, 13750, 4.6875f, 6.5f, 10000},
};

// A ratio of -1 marks a gear the box lacks. bike_auto_shift steps down past it: going up from
// index 4 of a five-speed box lands on 5, finds -1 and returns to 4.
struct Gearing {
  float primary, countershaft, rear;
  float ratio[6];
};

// Per-class gearing for rows without their own.
const Gearing gearing_450 = {2.5f, 13, 49, {1.9f, 1.6f, 1.35f, 1.15f, 0.95f, -1}};
const Gearing gearing_250 = {3.2f, 13, 50, {2.0f, 1.6f, 1.33f, 1.12f, 0.96f, -1}};
const Gearing gearing_250f = {3.3f, 13, 48, {2.4f, 1.9f, 1.6f, 1.35f, 1.15f, -1}};
const Gearing gearing_125 = {3.2f, 13, 51, {2.3f, 1.85f, 1.55f, 1.3f, 1.13f, 1.0f}};

// Names must be unique, because bikemodel_find stops at the first match. Stems may repeat; such
// rows simply name the same model files.
struct RowSpec {
  const char* name;
  const char* stem;
  const char* engine_class;
  int set;
  Gearing gearing;
  int curve;              // torque curve variant; rows sharing a variant share the curves
  const char* bike_skin;  // null: "@" stem ".png"
};

const Gearing g_450sxf13 = {2.375f, 14, 50, {2.0f, 1.666667f, 1.4f, 1.181818f, 1.0f, -1}};
const Gearing g_crf450_13 = {2.73913f, 13, 48, {1.8f, 1.470588f, 1.235294f, 1.05f, 0.909091f, -1}};
const Gearing g_cr125 = {3.15f, 13, 52, {2.357143f, 1.866667f, 1.578947f, 1.294118f, 1.133333f, -1}};
const Gearing g_250sxf13 = {3.041667f, 13, 50, {2.461538f, 2.0f, 1.647059f, 1.368421f, 1.190476f, 1.090909f}};
const Gearing g_rs50 = {3.714286f, 12, 55, {3.090909f, 2.0f, 1.5f, 1.2f, 1.045455f, 0.956522f}};

// Curve variant 0 is the explicit 450sxf(2013) curve.
const RowSpec rows[BIKE_MODEL_COUNT] = {
    {"crf450(2013)", "crf450v2013", "450f", SET_450, g_crf450_13, 1, nullptr},
    {"kx450f(2013)", "kx450f", "450f", SET_450, gearing_450, 2, nullptr},
    {"rmz450(2013)", "rmz450", "450f", SET_450, gearing_450, 3, nullptr},
    {"yz450f(2013)", "yz450f", "450f", SET_450, gearing_450, 4, nullptr},
    {"450sxf(2013)", "450sxfv2013", "450f", SET_450, g_450sxf13, 0, nullptr},
    {"350sxf(2013)", "350sxfv2013", "250f", SET_350, g_450sxf13, 5, nullptr},
    {"crf450(2011)", "crf450", "450f", SET_450, g_crf450_13, 6, nullptr},
    {"kx450f(2011)", "kx450f", "450f", SET_450, gearing_450, 7, nullptr},
    {"rmz450(2011)", "rmz450", "450f", SET_450, gearing_450, 8, nullptr},
    {"yz450f(2011)", "yz450f", "450f", SET_450, gearing_450, 9, nullptr},
    {"450sxf(2011)", "450sxf", "450f", SET_450, g_450sxf13, 10, nullptr},
    {"350sxf(2011)", "350sxf", "450f", SET_350, g_450sxf13, 11, nullptr},
    {"250sx(2012)", "250sx", "250", SET_250, gearing_250, 12, nullptr},
    {"cr250(2007)", "cr250", "250", SET_250, gearing_250, 13, nullptr},
    {"kx250(2006)", "kx250", "250", SET_250, gearing_250, 14, nullptr},
    {"rm250(2008)", "rm250", "250", SET_250, gearing_250, 15, nullptr},
    {"yz250(2012)", "yz250", "250", SET_250, gearing_250, 16, nullptr},
    {"crf250(2013)", "crf250v2010", "250f", SET_250F, gearing_250f, 17, nullptr},
    {"kx250f(2013)", "kx250fv2013", "250f", SET_250F, gearing_250f, 18, nullptr},
    {"rmz250(2013)", "rmz250v2010", "250f", SET_250F, gearing_250f, 19, nullptr},
    {"yz250f(2013)", "yz250fv2010", "250f", SET_250F, gearing_250f, 20, nullptr},
    {"250sxf(2013)", "250sxfv2013", "250f", SET_250F, g_250sxf13, 21, nullptr},
    {"crf250(2009)", "crf250", "250f", SET_250F, gearing_250f, 22, nullptr},
    {"kx250f(2009)", "kx250f", "250f", SET_250F, gearing_250f, 23, nullptr},
    {"rmz250(2009)", "rmz250", "250f", SET_250F, gearing_250f, 24, nullptr},
    {"yz250f(2009)", "yz250f", "250f", SET_250F, gearing_250f, 25, nullptr},
    {"250sxf(2009)", "250sxf", "250f", SET_250F, g_250sxf13, 26, nullptr},
    {"crf250(2008)", "crf250", "250f", SET_250F, gearing_250f, 27, nullptr},
    {"kx250f(2008)", "kx250f", "250f", SET_250F, gearing_250f, 28, nullptr},
    {"rmz250(2008)", "rmz250", "250f", SET_250F, gearing_250f, 29, nullptr},
    {"yz250f(2008)", "yz250f", "250f", SET_250F, gearing_250f, 30, nullptr},
    {"cr125", "cr125", "125", SET_125, g_cr125, 31, nullptr},
    {"kx125", "kx125", "125", SET_125, gearing_125, 32, nullptr},
    {"rm125", "rm125", "125", SET_125RM, gearing_125, 33, nullptr},
    {"yz125", "yz125", "125", SET_125, gearing_125, 34, nullptr},
    {"125sx", "125sx", "125", SET_125, gearing_125, 35, nullptr},
    {"crf250(2007)", "crf250", "250f", SET_250F, gearing_250f, 36, nullptr},
    {"kx250f(2007)", "kx250f", "250f", SET_250F, gearing_250f, 37, nullptr},
    {"rmz250(2007)", "rmz250", "250f", SET_250F, gearing_250f, 38, nullptr},
    {"yz250f(2007)", "yz250f", "250f", SET_250F, gearing_250f, 39, nullptr},
    {"yz250f_se(2006)", "yz250f", "250f", SET_250F, gearing_250f, 39, "@yz250f_se.png"},
    {"rs50cr", "cr125", "50", SET_50, g_rs50, 40, nullptr},
    {"rs50kx", "kx125", "50", SET_50, g_rs50, 40, nullptr},
    {"rs50rm", "rm125", "50", SET_50RM, g_rs50, 40, nullptr},
    {"rs50yz", "yz125", "50", SET_50, g_rs50, 40, nullptr},
};

// One entry per 500 rpm, matching the factor 0.002 in bike_engine_torque. Entry 15 is the peak,
// 33.9 at 7500 rpm, and entry 24 is 0 at 12000 rpm, the set's max_rpm. Beyond that the torque is
// negative and slows the engine even at full throttle.
const float open_450sxf13[TORQUE_POINTS] = {
    5, 5, 5, 5, 5, 8, 11, 20, 22, 24, 25.8f, 27.6f, 30.6f, 32.5f, 33.5f, 33.9f, 33.3f,
    32.1f, 30.3f, 29, 27.4f, 25.4f, 23.4f, 21.7f, 0, -10, -11, -12, -13, -14, -15, -16, -17,
    -18, -19, -20, -21, -22, -23, -24, -25, -26, -27, -28, -29, -30, -31, -32, -33, -34,
};

// Closed throttle: 2, 2, 1, 0, then falling by one every second entry, scaled.
void closed_curve(float out[TORQUE_POINTS], float scale) {
  // These four are not scaled. Torque is positive below 1500 rpm and negative above 1500, so an
  // unloaded engine with closed throttle starts from rest and settles there.
  out[0] = 2; out[1] = 2; out[2] = 1; out[3] = 0;
  // Integer division makes the pairs: entries 4 and 5 give 1, 6 and 7 give 2, and 49 gives 23.
  for (int i = 4; i < TORQUE_POINTS; i++) out[i] = -(float)((i - 2) / 2) * scale;
}

// A generic open-throttle curve: flat at idle, rising to the peak, falling to
// 0 at the first 500 rpm point at or above the top rpm, then falling linearly.
void open_curve(float out[TORQUE_POINTS], float peak, float peak_rpm, float max_rpm) {
  // Rounding up keeps the zero from falling below max_rpm: 12000 gives entry 24, but 13250 gives
  // 26.5 and so entry 27, at 13500 rpm.
  int zero = (int)std::ceil(max_rpm / 500.0f);
  float idle = 0.15f * peak;
  for (int i = 0; i < TORQUE_POINTS; i++) {
    float rpm = 500.0f * (float)i;
    float v;
    if (i > zero) {
      // Jumps straight to a strong braking torque instead of easing down from zero. With a peak of
      // 34 the entries run -10, -11, -12, as in the 450sxf curve.
      v = -(10.0f + (float)(i - zero - 1)) * peak / 34.0f;
    } else if (i == zero) {
      v = 0.0f;
    } else if (rpm <= 2000.0f) {
      v = idle;
    } else if (rpm <= peak_rpm) {
      // Here rpm is above 2000 and at most peak_rpm, so the divisor is positive. The quarter sine
      // is level at t = 1, where it meets the falling part without a kink.
      float t = (rpm - 2000.0f) / (peak_rpm - 2000.0f);
      v = idle + (peak - idle) * std::sin(t * 1.5707963f);
    } else {
      // The last entry before the zero, where t is 1 and 64 percent of the peak remains: 33.9
      // falls to about 21.7. The test below handles a peak at or beyond this point, where the
      // divisor would be zero or negative.
      float end = 500.0f * (float)(zero - 1);
      float t = end > peak_rpm ? (rpm - peak_rpm) / (end - peak_rpm) : 1.0f;
      v = peak - (peak * 0.36f) * t * t;
    }
    out[i] = std::round(v * 10.0f) / 10.0f;
  }
}

// Rows point into names, so a Table must stay where it was built; a copy would still refer to the
// first one's text. build_row uses name slots 0 to 6.
struct Table {
  BikeModel rows[BIKE_MODEL_COUNT + 1];
  char names[BIKE_MODEL_COUNT][8][48];
};

void set3(float o[3], float x, float y, float z) { v3_set(o, x, y, z); }

// Use each slot number once per row, since a second call would overwrite text that an earlier
// pointer refers to. Stem crf450v2013 with _frame.pq gives @crf450v2013_frame.pq. A name longer
// than 47 characters is cut short.
const char* file_name(Table* t, int row, int which, const char* stem, const char* suffix) {
  snprintf(t->names[row][which], sizeof t->names[row][which], "@%s%s", stem, suffix);
  return t->names[row][which];
}

void build_row(Table* t, int index) {
  const RowSpec* spec = &rows[index];
  const ClassSet* cs = &class_sets[spec->set];
  BikeModel* m = &t->rows[index];
  std::memset(m, 0, sizeof *m);
  m->name = spec->name;
  m->engine_class = spec->engine_class;
  // Axle and body positions describe the whole bike at rest in one frame, with y up and -z
  // forward, so the front axle at z 1.11 lies ahead of the rear at 6.0. bike_reset_bodies puts the
  // bodies there.
  m->front_wheel = {{0, 1.09f, 1.11f}, 0.833333f, 0.333333f, 0.40625f, 0.5f, 0.15625f};
  m->rear_wheel = {{0, 1.04f, 6.0f}, 0.75f, 0.333333f, 0.46875f, 0.5f, 0.3125f};
  set3(m->chassis_position, 0, 1.98f, 3.6f);
  m->frame_mass = cs->frame_mass;
  set3(m->chassis_box, 0.833333f, 1.666667f, 1.666667f);
  set3(m->steering_head_position, 0, 2.9f, 2.16f);
  set3(m->swingarm_position, 0, 1.34f, 4.99f);
  set3(m->swingarm_pivot, 0, 1.58f, 4.17f);
  set3(m->fork_lower_position, 0, 1.77f, 1.59f);
  m->fork_leg_spacing = 0.833333f;
  m->fork_length = 3.0f;
  m->fork_mass = cs->fork_mass;
  m->fork_spring_min = cs->fork_spring[0];
  m->fork_spring_max = cs->fork_spring[1];
  m->fork_preload_min = 0.0f;
  m->fork_preload_max = 0.0833333f;
  // This range runs downwards: setting 0 gives 127 mm and setting 1 gives 76.2 mm. interpolate
  // works in either direction, so min need not be the smaller number.
  m->fork_oil_min = 0.4166667f;
  m->fork_oil_max = 0.25f;
  m->fork_compression_base = cs->fork_damping[0];
  m->fork_rebound_base = cs->fork_damping[1];
  m->fork_travel = 1.0f;
  m->swingarm_mass = cs->swingarm_mass;
  m->shock_spring_min = cs->shock_spring[0];
  m->shock_spring_max = cs->shock_spring[1];
  m->shock_preload_min = 0.0f;
  m->shock_preload_max = 0.0275f;
  m->shock_compression_base = cs->shock_damping[0];
  m->shock_rebound_base = cs->shock_damping[1];
  m->swingarm_travel = 0.55f;
  m->shock_leverage[0] = m->shock_leverage[1] = 0.615385f;
  m->primary_ratio = spec->gearing.primary;
  m->countershaft_teeth = spec->gearing.countershaft;
  m->rear_sprocket_teeth = spec->gearing.rear;
  // The size is the destination's, so gear_ratio and the ratio array in Gearing must have equal
  // lengths.
  std::memcpy(m->gear_ratio, spec->gearing.ratio, sizeof m->gear_ratio);
  m->crank_inertia = cs->crank_inertia;
  m->clutch_constant[0] = cs->clutch[0];
  m->clutch_constant[1] = cs->clutch[1];
  if (spec->curve == 0) {
    closed_curve(m->closed_torque, 1.0f);
    std::memcpy(m->open_torque, open_450sxf13, sizeof m->open_torque);
  } else {
    // Each variant a little different, so no two models share a curve by accident.
    float vary = 1.0f + 0.011f * (float)((spec->curve * 7) % 13) - 0.06f;
    // vary lies between 0.94 and 1.072. Variant 17 has 17 * 7 % 13 = 2, hence 0.962, and turns its
    // class peak of 21 into about 20.2.
    float peak = cs->peak_torque * vary;
    closed_curve(m->closed_torque, peak / 34.0f);
    // Rows sharing a curve may differ in top rpm; the curve must suit both.
    float top = (spec->set == SET_50 || spec->set == SET_50RM) ? 13750.0f : cs->max_rpm;
    // The peak also shifts by 0 to 400 rpm; variant 17 adds 200 and peaks at 10200. The 50 sets
    // both reach zero at 14000 rpm, although their max_rpm values differ.
    open_curve(m->open_torque, peak, cs->peak_rpm + 100.0f * (float)(spec->curve % 5), top);
  }
  m->shift_down_rpm = cs->shift_down;
  m->shift_up_rpm = cs->shift_up;
  m->max_rpm = cs->max_rpm;
  set3(m->rider_slide_axis, 0, 0.0833333f, 0.0833333f);
  set3(m->rider_position, 0, 4.5f, 4.12f);
  m->rider_slide_min = -0.6666667f;
  m->rider_slide_max = 0.5f;
  m->rider_mass = cs->rider_mass;
  const char* stem = spec->stem;
  m->frame_model_file = file_name(t, index, 0, stem, "_frame.pq");
  m->frame_shape_file = "@generic_frame.shp";
  // A row with its own skin leaves slot 1 unused and still takes its models from the stem:
  // yz250f_se(2006) differs from yz250f(2007) only in name and image.
  m->bike_skin_file = spec->bike_skin ? spec->bike_skin : file_name(t, index, 1, stem, ".png");
  m->fork_upper_model_file = file_name(t, index, 2, stem, "_fork_upper.pq");
  m->fork_upper_shape_file = "@generic_fork_upper.shp";
  m->fork_lower_model_file = file_name(t, index, 3, stem, "_fork_lower.pq");
  m->fork_lower_shape_file = "@generic_fork_lower.shp";
  m->swingarm_model_file = file_name(t, index, 4, stem, "_swingarm.pq");
  m->swingarm_shape_file = "@generic_swingarm.shp";
  m->front_wheel_model_file = "@front_wheel.pq";
  m->front_wheel_shape_file = "@front_wheel.shp";
  m->rear_wheel_model_file = "@rear_wheel.pq";
  m->rear_wheel_shape_file = "@rear_wheel.shp";
  m->wheels_skin_file = "@wheels.png";
  m->rider_head_model_file = "@rider_head.pq";
  m->head_skin_file = "@rider_head.png";
  m->rider_body_model_file = "@rider_body.pq";
  m->rider_body_fp_model_file = "@rider_body_fp.pq";
  m->rider_shape_file = "@generic_rider.shp";
  m->body_skin_file = "@rider_body.png";
  m->side_plates_model_file = file_name(t, index, 5, stem, "_side_plates.pq");
  m->front_plate_model_file = file_name(t, index, 6, stem, "_front_plate.pq");
  m->rider_plate_model_file = "@rider_plate.pq";
  set3(m->neck_point, 0, 0.808383f, -0.943369f);
  set3(m->left_shoulder, -0.556f, 0.580375f, -0.654514f);
  set3(m->right_shoulder, 0.556f, 0.580375f, -0.654514f);
  set3(m->left_hip, -0.269f, -0.570887f, 0.670607f);
  set3(m->right_hip, 0.269f, -0.570887f, 0.670607f);
  set3(m->left_grip, -1.097f, 1.145f, 0.753f);
  set3(m->right_grip, 1.097f, 1.145f, 0.753f);
  set3(m->left_peg, -0.6f, -0.557f, 0.584f);
  set3(m->right_peg, 0.6f, -0.557f, 0.584f);
  m->upper_arm = 0.9f;
  m->forearm = 1.15f;
  m->thigh = 1.328f;
  m->shin = 1.701f;
  // Every model points at this one array; no copy is made.
  m->rider_bind_pose = bind_pose;
}

// A function-local static is initialised once, even if several threads arrive together. The rows
// and their strings last until the program ends, so callers may keep pointers to them.
const Table* table(void) {
  static Table* built = [] {
    static Table t;
    for (int i = 0; i < BIKE_MODEL_COUNT; i++) build_row(&t, i);
    std::memset(&t.rows[BIKE_MODEL_COUNT], 0, sizeof t.rows[BIKE_MODEL_COUNT]);
    return &t;
  }();
  return built;
}

// fmin and fmax also send a NaN setting to the first end.
float interpolate(float lo, float hi, float t) { return lo + std::fmin(std::fmax(t, 0.0f), 1.0f) * (hi - lo); }

}  // namespace

const BikeModel* bikemodel_table(void) { return table()->rows; }

// The match is exact, year included, so kx250f alone is not found. Null and unknown names give
// null.
const BikeModel* bikemodel_find(const char* name) {
  if (!name) return nullptr;
  for (const BikeModel* m = bikemodel_table(); m->name; m++)
    if (std::strcmp(m->name, name) == 0) return m;
  return nullptr;
}

const BikeModel* bikemodel_find_or_fallback(const char* name) {
  const BikeModel* found = bikemodel_find(name);
  if (found) return found;
  // A null name takes the 250f path. That search stops at kx250f(2013), because crf250(2013)
  // before it does not contain 250f; an unknown name containing 125 ends at cr125.
  const char* key = name && std::strstr(name, "125") ? "125" : "250f";
  for (const BikeModel* m = bikemodel_table(); m->name; m++)
    if (std::strstr(m->name, key)) return m;
  return bikemodel_table();
}

// Menu units: kg/mm per fork leg (the range holds both legs), kg/mm, mm.
float bikemodel_fork_spring_rate(const BikeModel* m, float t) {
  // Converts pounds-force per foot to kg/mm and halves it for one leg. The 450 set spans 0.28 to
  // 0.68.
  return interpolate(m->fork_spring_min, m->fork_spring_max, t) * 0.0007440819724087572f;
}
float bikemodel_fork_preload(const BikeModel* m, float t) {
  return interpolate(m->fork_preload_min, m->fork_preload_max, t) * 304.79999999999995f;
}
float bikemodel_fork_oil_level(const BikeModel* m, float t) {
  return interpolate(m->fork_oil_min, m->fork_oil_max, t) * 304.79999999999995f;
}
float bikemodel_shock_spring_rate(const BikeModel* m, float t) {
  // Twice the fork's factor, because one shock spring carries the whole rate. The 450 set spans
  // 3.7 to 7.7.
  return interpolate(m->shock_spring_min, m->shock_spring_max, t) * 0.0014881639448175144f;
}
float bikemodel_shock_preload(const BikeModel* m, float t) {
  return interpolate(m->shock_preload_min, m->shock_preload_max, t) * 304.79999999999995f;
}
float bikemodel_front_sprocket(const BikeModel* m) { return m->countershaft_teeth; }
float bikemodel_rear_sprocket(const BikeModel* m) { return m->rear_sprocket_teeth; }

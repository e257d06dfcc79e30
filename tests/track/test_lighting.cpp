// The "lighting" and "cameras" readers.
#include <cmath>
#include <string>

#include "core/con.h"
#include "track/track_local.h"
#include "track/track_test_util.h"

namespace {

// Takes text through defaults, parse and finish. The fog colour is preset to white so that a test
// can tell whether a fog line changed it, and flares is initialised before the parser runs because
// flare lines append to it. The returned struct carries the flares array, so the caller has to
// grow_free it.
Lighting parse_lighting(const std::string& text) {
  Lighting l = {};
  trk_lighting_defaults(&l);
  for (float& c : l.fog_color) c = 1.0f;
  grow_init(&l.flares, sizeof(LensFlare));
  trk_parse_lighting(&l, text.c_str(), (int32_t)text.size());
  trk_lighting_finish(&l);
  return l;
}

const char* last_message() { return message_ring.lines[(message_ring.next + 999) % 1000]; }

TEST(Lighting, PlanesAreLimited) {
  // Each case also checks the plane its text leaves alone, which shows the defaults: 0.25 near and
  // 5000 far. A far plane of 0.1 is raised to 0.25, and 3000000 comes down to 1048576, which is 2
  // to the power 20.
  struct {
    const char* text;
    float near_plane, far_plane;
  } cases[] = {
      {"near_plane 0\n", 0.0009765625f, 5000.0f},
      {"near_plane 2\n", 0.875f, 5000.0f},
      {"far_plane 0.1\n", 0.25f, 0.25f},
      {"far_plane 3000000\n", 0.25f, 1048576.0f},
      {"near_plane nan\nfar_plane inf\n", 0.25f, 5000.0f},  // not numbers: fields stay
  };
  for (auto& c : cases) {
    Lighting l = parse_lighting(c.text);
    EXPECT_FLOAT_EQ(l.near_plane, c.near_plane) << c.text;
    EXPECT_FLOAT_EQ(l.far_plane, c.far_plane) << c.text;
    grow_free(&l.flares);
  }
}

TEST(Lighting, SunVectorIsNormalisedOrDefault) {
  Lighting l = parse_lighting("sun_vector [ 0 2 0 ]\n");
  EXPECT_FLOAT_EQ(l.sun_vector[0], 0);
  EXPECT_FLOAT_EQ(l.sun_vector[1], 1);
  // The next parse overwrites l and with it the only pointer to this array, so it is freed first.
  grow_free(&l.flares);
  l = parse_lighting("sun_vector [ 0 0 0 ]\n");
  // A zero vector has no length to divide by. The expected fallback is (1, 1, 1) scaled to unit
  // length, about 0.577 in each component.
  float k = 1.0f / std::sqrt(3.0f);
  for (float v : l.sun_vector) EXPECT_NEAR(v, k, 1e-6f);
  grow_free(&l.flares);
}

TEST(Lighting, FogFlaresAndFlags) {
  std::string text = "fog [ 0.5 0.6 0.7 ]\n";  // no density: nothing changes
  // Elements are gathered before the flare line that uses them. Nine are given here and the flare
  // keeps eight.
  for (int i = 0; i < 9; i++) text += "flare_element [ 1 2 ] [ 0.5 0.5 0.5 ] 3 @nosuch.png\n";
  text += "flare_point [ 10 20 30 ]\nflare_element [ 1 2 ] [ 1 1 1 ] 1 @x.png\n";  // trailing element makes no flare
  text += "dynamic_lighting -3\n";
  Lighting l = parse_lighting(text);
  EXPECT_FLOAT_EQ(l.fog_color[0], 1.0f);
  EXPECT_FLOAT_EQ(l.fog_density, 0.0f);
  ASSERT_EQ(l.flares.count, 1);
  const LensFlare& f = ((LensFlare*)l.flares.data)[0];
  EXPECT_EQ(f.element_count, 8);
  EXPECT_EQ(f.kind, 0);
  EXPECT_FLOAT_EQ(f.source[2], 30);
  EXPECT_FLOAT_EQ(f.element_sizes[7], 3);
  EXPECT_EQ(l.dynamic_lighting, 0);
  grow_free(&l.flares);
  // With no flare_element ahead of it, flare_vector still makes a flare, of kind 1 and with no
  // elements.
  l = parse_lighting("dynamic_lighting 2\r\nfog [ 0.1 0.2 0.3 ] 0.01\r\nflare_vector [0 1 0]\r\n");
  EXPECT_EQ(l.dynamic_lighting, 1);
  EXPECT_FLOAT_EQ(l.fog_density, 0.01f);
  EXPECT_FLOAT_EQ(l.fog_color[2], 0.3f);
  ASSERT_EQ(l.flares.count, 1);
  EXPECT_EQ(((LensFlare*)l.flares.data)[0].kind, 1);
  EXPECT_EQ(((LensFlare*)l.flares.data)[0].element_count, 0);
  grow_free(&l.flares);
}

TEST(Lighting, UnknownKeywordEndsTheReading) {
  // Blank lines are skipped, but 'bogus' stops the reader, so the second ambient line is not
  // reached and 0.1 stays.
  Lighting l = parse_lighting("ambient [ 0.1 0.1 0.1 ]\n\n   \nbogus 1\nambient [ 0.9 0.9 0.9 ]\n");
  EXPECT_FLOAT_EQ(l.ambient[0], 0.1f);
  EXPECT_STREQ(last_message(), "Error reading lighting: Unknown identifier 'bogus'\n");
  grow_free(&l.flares);
}

TEST(Lighting, MissingFileKeepsDefaultsUnnormalised) {
  ScratchHome home;
  trk_read_lighting("@nosuchtrack/lighting");
  // A finished default would be 0.577. The 1.0 shows that the finishing step is not applied when
  // the file is missing.
  EXPECT_FLOAT_EQ(track.lighting.sun_vector[0], 1.0f);
  EXPECT_FLOAT_EQ(track.lighting.near_plane, 0.25f);
  EXPECT_EQ(track.lighting.flares.count, 0);
  grow_free(&track.lighting.flares);
}

// Camera heights are given above the ground, so the fixture needs a terrain, here flat at 10.
// Members are built in declaration order, so ground exists before arrays takes its address.
struct CamerasTest : ::testing::Test {
  ScratchHome home;
  TestTerrain ground{6, 2.0f, 10.0f};
  TrackArrays arrays{&ground.t};
  void parse(const std::string& text) {
    track.cameras.count = 0;
    for (int32_t& g : track.gate_cameras) g = -1;
    trk_parse_cameras(text.c_str(), (int32_t)text.size());
  }
};

TEST_F(CamerasTest, CamerasAndTheirGates) {
  // Settings apply to the next addcamera and then fall back, so camera 0 gets 60 and 12 with their
  // signs dropped, and camera 1 gets 90 and 0. Gate 300 is out of range and ends its line, which
  // leaves gate 9 at -1. The nan position ends the reading, so the sound camera after it is not
  // added.
  parse("gate 3 7 300 9\nfov -60\nautofovsize -12\naddcamera 10 5 20\n  gate 1\naddcamera 30 2 40\r\ngate 4\n"
        "addcamera nan 1 1\n addcamera 1 1 1\n");
  ASSERT_EQ(track.cameras.count, 2);
  const TrackCamera* c = (const TrackCamera*)track.cameras.data;
  // 5 above ground that lies at 10.
  EXPECT_FLOAT_EQ(c[0].position[1], 15.0f);
  EXPECT_FLOAT_EQ(c[0].fov, 60.0f);
  EXPECT_FLOAT_EQ(c[0].autofovsize, 12.0f);
  EXPECT_FLOAT_EQ(c[1].fov, 90.0f);
  EXPECT_FLOAT_EQ(c[1].autofovsize, 0.0f);
  EXPECT_EQ(track.gate_cameras[3], 0);
  EXPECT_EQ(track.gate_cameras[7], 0);
  EXPECT_EQ(track.gate_cameras[9], -1);
  EXPECT_EQ(track.gate_cameras[1], 1);
  EXPECT_EQ(track.gate_cameras[4], 2);  // after the last camera: no such camera
}

TEST_F(CamerasTest, MissingFileLeavesNone) {
  // Puts a camera in place first, so the zero count below comes from the failed read and not from
  // an empty start.
  parse("addcamera 1 1 1\n");
  trk_read_cameras("@nosuchtrack/cameras");
  EXPECT_EQ(track.cameras.count, 0);
  for (int32_t g : track.gate_cameras) EXPECT_EQ(g, -1);
}

}  // namespace

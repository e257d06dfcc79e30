// Software ground composition: the plain and vector span forms agree, alpha
// 0 and 255 are exact, a neutral light map leaves the picture alone, and a
// composed tile is the same picture with either form. Terrain lighting.
#include <gtest/gtest.h>

#include <cstdlib>

#include "world/world_lod_util.h"

namespace {

// Restores mmx_enabled when the scope ends, however it ends, so a test that switches span forms
// can't change the form later tests run with.
struct FlagScope {
  int32_t saved = mmx_enabled;
  ~FlagScope() { mmx_enabled = saved; }
};

// Fills the whole buffer, the extra half included, with seeded noise. Mode 2 draws a fourth random
// number per texel, so one seed gives different colours in mode 2 than in modes 0 and 1.
std::vector<uint8_t> texture(int w, int h, unsigned seed, int alpha_mode) {
  std::vector<uint8_t> t((size_t)w * h * 4 * 2);  // room for mip levels
  srand(seed);
  for (size_t i = 0; i < t.size(); i += 4) {
    t[i] = (uint8_t)(rand() & 255), t[i + 1] = (uint8_t)(rand() & 255), t[i + 2] = (uint8_t)(rand() & 255);
    t[i + 3] = alpha_mode == 0 ? 0 : alpha_mode == 1 ? 255 : (uint8_t)(rand() & 255);
  }
  return t;
}

// Walks a's length only, so b must be at least as long.
int max_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int m = 0;
  for (size_t i = 0; i < a.size(); i++) m = std::max(m, std::abs(a[i] - b[i]));
  return m;
}

TEST(GroundSpans, VectorFormsMatchThePlainFormsWithinTwoUnits) {
  struct Case {
    int alpha_mode;  // 0 transparent, 1 opaque, 2 mixed
    int u, v, du, dv;
  };
  // Positions and steps are 16.16 fixed point: 65536 is one texel per pixel. The third case starts
  // at u = 7.6 and, after 36 steps of -20000, ends at -3.4, so it leaves the texture on the low
  // side; the second starts below zero and runs past texel 15.
  const Case cases[] = {{2, 0, 0, 40000, 3000}, {2, -30000, -5000, 65536, 65536}, {2, 500000, 900000, -20000, 7000},
                        {0, 0, 0, 30000, 30000}, {1, 12345, 54321, 50000, -3000}};
  // 37 is odd, so a form that takes pixels in pairs or fours is left with a remainder to handle.
  const int w = 16, h = 16, count = 37;
  for (const Case& c : cases) {
    const std::vector<uint8_t> tex = texture(w, h, 11, c.alpha_mode);
    std::vector<uint8_t> base(count * 3);
    for (size_t i = 0; i < base.size(); i++) base[i] = (uint8_t)(i * 37 + 11);
    for (int bilinear = 0; bilinear < 2; bilinear++) {
      SCOPED_TRACE(testing::Message() << "alpha " << c.alpha_mode << " bilinear " << bilinear);
      // Blending reads the destination as well as the texture, so both forms must start from the
      // same background bytes.
      std::vector<uint8_t> plain = base, fast = base;
      (bilinear ? plain_span_blend_bilinear : plain_span_blend_nearest)(plain.data(), count, tex.data(), w, h, c.u, c.v,
                                                                        c.du, c.dv);
      (bilinear ? mmx_span_blend_bilinear : mmx_span_blend_nearest)(fast.data(), count, tex.data(), w, h, c.u, c.v, c.du,
                                                                    c.dv);
      if (c.alpha_mode == 0) {
        EXPECT_EQ(plain, base);
        EXPECT_EQ(fast, base);
      } else if (c.alpha_mode == 1 && !bilinear) {
        EXPECT_EQ(plain, fast);  // opaque texels replace the pixel exactly
      } else {
        EXPECT_LE(max_difference(plain, fast), 2);
      }
    }
  }
}

TEST(GroundSpans, NearestSamplesJustBelowZeroTakeTheFirstTexel) {
  const int w = 4, h = 4;
  std::vector<uint8_t> tex = texture(w, h, 3, 1);
  for (auto span : {plain_span_blend_nearest, mmx_span_blend_nearest}) {
    uint8_t px[3] = {1, 2, 3};
    // -1 is 1/65536 of a texel below zero. Rounding down gives texel -1, which has to be clamped
    // to 0; wrapping would fetch texel 3 instead.
    span(px, 1, tex.data(), w, h, -1, -1, 0, 0);
    EXPECT_EQ(px[0], tex[0]);
    EXPECT_EQ(px[1], tex[1]);
    EXPECT_EQ(px[2], tex[2]);
  }
}

TEST(GroundSpans, FastTileCopyTakesTheSameTexels) {
  const int w = 16;
  const std::vector<uint8_t> line = texture(w, 1, 5, 1);
  // The counts lie on and around multiples of four, so full groups and leftovers of different
  // lengths are both tried.
  for (int count : {1, 3, 4, 5, 13})
    for (int du : {0, 20000, 65536, 300000}) {
      std::vector<uint8_t> fast(count * 3 + 3, 7), want(count * 3 + 3, 7);
      mmx_span_copy_nearest(fast.data(), count, line.data(), w, -1000, du);
      for (int i = 0; i < count; i++) {
        // The reference clamps to the line's ends. With du 300000, pixel 4 is at 1199000 >> 16 =
        // 18 and takes texel 15; with du 65536, pixels 0 and 1 both take texel 0 because of the
        // -1000 start.
        const int x = std::min(std::max((-1000 + i * du) >> 16, 0), w - 1);
        for (int c = 0; c < 3; c++) want[i * 3 + c] = line[x * 4 + c];
      }
      EXPECT_EQ(fast, want) << count << " " << du;  // the byte after the span is left alone
    }
}

TEST(GroundSpans, LightModulation) {
  const int side = 9;
  std::vector<uint8_t> light((size_t)side * side * 3, 128);
  std::vector<uint8_t> row(64 * 3);
  for (size_t i = 0; i < row.size(); i++) row[i] = (uint8_t)(i * 7);
  std::vector<uint8_t> plain = row, fast = row;
  // A step of 8192 is an eighth of a light sample, so the last of 64 pixels lies at 63 / 8 =
  // 7.875, still inside the 9 samples of row 3.
  plain_span_modulate_bilinear(plain.data(), 64, light.data(), side, 0, 3 << 16, 8192);
  mmx_span_modulate_bilinear(fast.data(), 64, light.data(), side, 0, 3 << 16, 8192);
  EXPECT_EQ(plain, row);  // 128 is neutral
  EXPECT_LE(max_difference(fast, row), 1);
  // 255 about doubles, limited to 255; varied light agrees within two units.
  std::fill(light.begin(), light.end(), 255);
  plain = row;
  plain_span_modulate_bilinear(plain.data(), 64, light.data(), side, 0, 0, 8192);
  // The product is shifted by 7 because 128 stands for one: 100 becomes 25500 >> 7 = 199, while
  // 200 would become 398 and is limited to 255.
  for (size_t i = 0; i < row.size(); i++) EXPECT_EQ(plain[i], std::min(255, row[i] * 255 >> 7));
  for (size_t i = 0; i < light.size(); i++) light[i] = (uint8_t)(i * 13 + 5);
  plain = row, fast = row;
  // Fractional starts on both axes make the forms interpolate between rows as well as along them.
  plain_span_modulate_bilinear(plain.data(), 64, light.data(), side, 1000, (2 << 16) + 12345, 7777);
  mmx_span_modulate_bilinear(fast.data(), 64, light.data(), side, 1000, (2 << 16) + 12345, 7777);
  EXPECT_LE(max_difference(plain, fast), 2);
}

// A fixture ground: four tile images, a tile map of bands, a lit light
// map and two decals.
struct SoftTerrain : LodTerrain {
  std::vector<std::vector<uint8_t>> images;
  std::vector<uint8_t> decal_image;
  SoftTerrain() : LodTerrain(6, 2.0f, 8.0f, 4) {
    t.render_method = 1;
    t.texture_size = 64;
    for (int k = 0; k < 4; k++) {
      images.push_back(texture(16, 16, 20 + k, 1));
      // The pointer stays good while images grows: moving an inner vector to new storage keeps its
      // pixel buffer.
      t.tile_pixels[k] = images.back().data();
      t.tile_widths[k] = t.tile_heights[k] = 16;
    }
    t.tile_count = 4;
    const int N = 64;
    for (int z = 0; z < N; z++)
      for (int x = 0; x < N; x++) tiles[(size_t)z * N + x] = (uint8_t)(((x / 5) + (z / 3)) % 4);
    // Values run from 90 to 189, so the light both darkens and brightens around the neutral 128.
    for (size_t i = 0; i < light.size(); i++) light[i] = (uint8_t)(90 + (i * 7) % 100);
    decal_image = texture(32, 32, 77, 2);
    grow_init(&t.decals, sizeof(Decal));
    for (int k = 0; k < 2; k++) {
      Decal d = {};
      d.pixels = decal_image.data();
      d.width = d.height = 32;
      d.x = 30.0f + 50 * k, d.z = 40.0f + 20 * k, d.size = 12.0f + 30 * k, d.aspect = 1.5f;
      d.angle = 0.3f + k;
      // The sine and cosine are stored beside the angle and must be set together with it.
      d.sin_angle = sinf(d.angle), d.cos_angle = cosf(d.angle);
      grow_append(&t.decals, &d);
    }
    // The index is built from the decal list, so this comes after the last append.
    decal_index_rebuild(&t);
  }
  ~SoftTerrain() {
    grow_free(&t.decals);
    grow_free(&t.decal_query_a);
    grow_free(&t.decal_query_b);
    for (auto& r : t.decal_cells)
      for (DecalIndexCell& c : r) grow_free(&c.decals);
  }
  // Returns a copy, since the next composition overwrites scratch. The length is texture_size
  // squared times three bytes, so it must follow any change to texture_size.
  std::vector<uint8_t> compose(int fast, int x, int z, int size) {
    FlagScope keep;
    mmx_enabled = fast;
    ground_compose_soft(&t, x, z, size);
    return std::vector<uint8_t>(scratch.begin(), scratch.begin() + 64 * 64 * 3);
  }
};

TEST(GroundSoft, BothSpanFormsComposeTheSamePicture) {
  SoftTerrain st;
  // The picture stays 64 pixels wide, so size 64 gives each map tile one pixel and size 2 gives it
  // 32; tile images are thus both shrunk and enlarged.
  for (auto [x, z, size] : {std::tuple{0, 0, 64}, std::tuple{8, 16, 8}, std::tuple{14, 18, 2}}) {
    SCOPED_TRACE(testing::Message() << x << "," << z << " size " << size);
    std::vector<uint8_t> plain = st.compose(0, x, z, size), fast = st.compose(1, x, z, size);
    // Two units per blend and per light sample at most, a fraction of a unit
    // on average (the decal's texels are noise, the worst case).
    EXPECT_LE(max_difference(plain, fast), 6);
    // The average catches a small drift over the whole picture, which the limit on the largest
    // difference would let through.
    long total = 0;
    for (size_t i = 0; i < plain.size(); i++) total += std::abs(plain[i] - fast[i]);
    EXPECT_LT((double)total / (double)plain.size(), 1.0);
    // Two black pictures would also agree, so the plain one must hold something.
    long sum = 0;
    for (uint8_t b : plain) sum += b;
    EXPECT_GT(sum, 0);
  }
  EXPECT_GT(st.t.decals_drawn, 2 * 2);  // the last region lists a decal
}

TEST(GroundSoft, TilesWithoutImagesStayBlack) {
  SoftTerrain st;
  for (int k = 0; k < 4; k++) st.t.tile_pixels[k] = nullptr;
  // Decals are drawn over the tiles and would leave colour of their own.
  grow_free(&st.t.decals);
  std::vector<uint8_t> picture = st.compose(1, 0, 0, 64);
  for (uint8_t b : picture) ASSERT_EQ(b, 0);
}

TEST(TerrainLight, FlatGroundUnderAHighSunAndFullShadow) {
  LodTerrain lt(6, 2.0f, 0.0f, 1);
  Lighting& l = track.lighting;
  // The lighting is global, so it is put back at the end. The checks in between are EXPECTs, which
  // don't leave the test early.
  const Lighting saved = l;
  l.sun_vector[0] = 0, l.sun_vector[1] = 1, l.sun_vector[2] = 0;
  for (int i = 0; i < 3; i++) l.sun_color[i] = 0.6f + 0.1f * (float)i, l.ambient[i] = 0.3f;
  // Relighting reads the shadow map, so the shadow has to be in place first.
  lt.shadows[(size_t)lt.t.side * 5 + 7] = 255;
  lt.t.render_method = 1;
  terrain_relight_region(&lt.t, -10, -10, 1000, 20);  // clamped to the grid
  for (int i = 0; i < 3; i++) {
    // The sum is halved so that full light lands near the neutral 128. For channel 0, (0.6 + 0.3)
    // * 0.5 * 255 = 114.75 is cut to 114; in shadow 38.25 is cut to 38.
    EXPECT_EQ(lt.light[((size_t)lt.t.side * 3 + 3) * 3 + i], (uint8_t)truncf((l.sun_color[i] + 0.3f) * 0.5f * 255));
    EXPECT_EQ(lt.light[((size_t)lt.t.side * 5 + 7) * 3 + i], (uint8_t)truncf(0.3f * 0.5f * 255));  // ambient only
  }
  EXPECT_EQ(lt.light[((size_t)lt.t.side * 30 + 3) * 3], 128);  // outside the region
  float n[3];
  terrain_sample_normal(&lt.t, 0, 0, n);
  EXPECT_FLOAT_EQ(n[1], 1.0f);
  l = saved;
}

TEST(TerrainLight, RegionsStampTilesAndChunksOnce) {
  LodTerrain lt(7, 2.0f, 0.0f, 1);
  int32_t stamps[4] = {0, 0, 0, 0};
  lt.t.ground_tile_stamps = stamps;
  lt.t.render_method = 1;
  lt.t.frame_counter = 5;
  // Columns 120 to 130 straddle the middle of the 257-sample grid at 128, so both tiles of the
  // first row are stamped and the second row is not.
  ground_mark_region_dirty(&lt.t, 120, 0, 130, 10);
  EXPECT_EQ(stamps[0], 5);
  EXPECT_EQ(stamps[1], 5);
  EXPECT_EQ(stamps[2], 0);
  lt.t.frame_counter = 6;
  ground_mark_region_dirty(&lt.t, 0, 0, 255, 255);
  // A tile already stamped keeps its earlier frame; tile 3 still held 0 and takes the new one.
  EXPECT_EQ(stamps[0], 5);
  EXPECT_EQ(stamps[3], 6);
  // GL methods mark light-map chunks instead.
  uint8_t chunk_bits[1] = {0};
  lt.t.render_method = 2;
  lt.t.lightmap_chunks = 1;
  lt.t.chunk_dirty_bits = chunk_bits;
  // This region lies wholly past the last sample, 256, yet must still mark the only chunk.
  ground_mark_region_dirty(&lt.t, 500, 500, 600, 600);
  EXPECT_EQ(chunk_bits[0], 1);
  lt.t.ground_tile_stamps = nullptr;
  lt.t.chunk_dirty_bits = nullptr;
}

TEST(GroundRings, SmallTerrainsNeverPlaceSlotsOutsideTheMap) {
  LodTerrain lt(6, 2.0f, 0.0f, 1);
  EXPECT_EQ(ground_ring_last(&lt.t), 4);
  for (int cell : {-100000, -5, 0, 63, 128, 5000})
    for (int L = ground_ring_first(&lt.t); L <= ground_ring_last(&lt.t); L++) {
      const int o = ground_ring_origin(&lt.t, L, cell);
      EXPECT_GE(o, 0);
      // A ring is four slots wide, each slot 1 << L tiles. On a 64-tile map level 4 leaves only
      // origin 0, as (0 + 4) << 4 = 64, while level 2 allows origins up to 12.
      EXPECT_LE((o + 4) << L, 64) << "level " << L << " cell " << cell;
    }
  // The "no cell" marker has to pass through unchanged; clamped like a real cell, it would look
  // like a valid origin.
  EXPECT_EQ(ground_ring_origin(&lt.t, 2, CAMERA_CELL_NONE), CAMERA_CELL_NONE);
}

}  // namespace

// Software ground composition: the plain and vector span forms give the
// same bytes (fixed cases and random ones), alpha 0 and 255 are exact, a
// neutral light map leaves the picture alone, and a composed tile is the same
// picture with either form. Terrain lighting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "view/view_lod_util.h"

namespace {

// Puts mmx_enabled back when the scope ends, on every way out, so a test that forces one span form
// does not change the form used by later tests.
struct FlagScope {
  int32_t saved = mmx_enabled;
  ~FlagScope() { mmx_enabled = saved; }
};

// RGBA bytes that repeat for the same seed. Alpha mode 0 gives alpha 0, 1 gives 255, and any other
// mode random alpha.
std::vector<uint8_t> texture(int w, int h, unsigned seed, int alpha_mode) {
  std::vector<uint8_t> t((size_t)w * h * 4 * 2);  // room for mip levels
  srand(seed);
  for (size_t i = 0; i < t.size(); i += 4) {
    t[i] = (uint8_t)(rand() & 255), t[i + 1] = (uint8_t)(rand() & 255), t[i + 2] = (uint8_t)(rand() & 255);
    t[i + 3] = alpha_mode == 0 ? 0 : alpha_mode == 1 ? 255 : (uint8_t)(rand() & 255);
  }
  return t;
}

// Random bytes that are 0 or 255 a quarter of the time each.
uint8_t edgy(std::mt19937& rng) {
  // The low two bits choose the case and bits 8 to 15 give the value, so the two do not depend on
  // each other: 0x1201 gives 255, 0x1202 gives 0x12.
  const uint32_t r = rng();
  return (r & 3) == 0 ? 0 : (r & 3) == 1 ? 255 : (uint8_t)(r >> 8);
}
// Both ends are included: pick(rng, 0, 3) has four outcomes.
int32_t pick(std::mt19937& rng, int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }

TEST(GroundSpans, VectorFormsGiveThePlainPixels) {
  struct Case {
    int alpha_mode;  // 0 transparent, 1 opaque, 2 mixed
    // Positions and steps are 16.16 fixed point, so 65536 is one texel and 500000 is about texel
    // 7.6.
    int u, v, du, dv;
  };
  // The spans leave the 16 x 16 image on purpose. The second starts before texel 0 and ends near
  // 35, and the third runs backwards from 7.6 to about -3.4, so clamping is tested at both ends.
  const Case cases[] = {{2, 0, 0, 40000, 3000}, {2, -30000, -5000, 65536, 65536}, {2, 500000, 900000, -20000, 7000},
                        {0, 0, 0, 30000, 30000}, {1, 12345, 54321, 50000, -3000}};
  // 37 is odd, so a form that takes pixels in groups of two, four or eight has some left over at
  // the end.
  const int w = 16, h = 16, count = 37;
  for (const Case& c : cases) {
    const std::vector<uint8_t> tex = texture(w, h, 11, c.alpha_mode);
    std::vector<uint8_t> base(count * 3);
    for (size_t i = 0; i < base.size(); i++) base[i] = (uint8_t)(i * 37 + 11);
    for (int bilinear = 0; bilinear < 2; bilinear++) {
      SCOPED_TRACE(testing::Message() << "alpha " << c.alpha_mode << " bilinear " << bilinear);
      std::vector<uint8_t> plain = base, fast = base;
      (bilinear ? plain_span_blend_bilinear : plain_span_blend_nearest)(plain.data(), count, tex.data(), w, h, c.u, c.v,
                                                                        c.du, c.dv);
      (bilinear ? mmx_span_blend_bilinear : mmx_span_blend_nearest)(fast.data(), count, tex.data(), w, h, c.u, c.v, c.du,
                                                                    c.dv);
      // Equality with the plain form alone would not show that alpha 0 leaves the destination
      // untouched, as both could be wrong alike.
      if (c.alpha_mode == 0) {
        EXPECT_EQ(plain, base);
      }
      EXPECT_EQ(plain, fast);
    }
  }
}

TEST(GroundSpans, NearestSamplesJustBelowZeroTakeTheFirstTexel) {
  const int w = 4, h = 4;
  std::vector<uint8_t> tex = texture(w, h, 3, 1);
  for (auto span : {plain_span_blend_nearest, mmx_span_blend_nearest}) {
    uint8_t px[3] = {1, 2, 3};
    // -1 is 1/65536 of a texel below zero, and shifting it right by 16 gives -1, not 0. Without
    // the clamp the texel before the image would be read. Alpha is 255, so the result is the texel
    // itself.
    span(px, 1, tex.data(), w, h, -1, -1, 0, 0);
    EXPECT_EQ(px[0], tex[0]);
    EXPECT_EQ(px[1], tex[1]);
    EXPECT_EQ(px[2], tex[2]);
  }
}

TEST(GroundSpans, FastTileCopyTakesTheSameTexels) {
  const int w = 16;
  const std::vector<uint8_t> line = texture(w, 1, 5, 1);
  // The counts lie below, on and above a multiple of four. The steps go from standing still to
  // more than four texels per pixel, which runs off the line's end.
  for (int count : {1, 3, 4, 5, 13})
    for (int du : {0, 20000, 65536, 300000}) {
      // Three bytes beyond the span hold 7 in both buffers, so a write past the end shows in the
      // comparison.
      std::vector<uint8_t> fast(count * 3 + 3, 7), want(count * 3 + 3, 7);
      mmx_span_copy_nearest(fast.data(), count, line.data(), w, -1000, du);
      for (int i = 0; i < count; i++) {
        // The shift rounds down and the clamp keeps the index within 0 to 15. With a step of
        // 20000, pixel 4 takes texel 1; with 300000 it would take 18 and is held at 15.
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
  // A step of 8192 is an eighth of a light texel. Pixel 63 lands at 7.875, so its right neighbour
  // is column 8, the last of the nine.
  plain_span_modulate_bilinear(plain.data(), 64, light.data(), side, 0, 3 << 16, 8192);
  mmx_span_modulate_bilinear(fast.data(), 64, light.data(), side, 0, 3 << 16, 8192);
  EXPECT_EQ(plain, row);  // 128 is neutral
  EXPECT_EQ(fast, row);
  // 255 about doubles, limited to 255; varied light gives the same bytes.
  std::fill(light.begin(), light.end(), 255);
  plain = row, fast = row;
  plain_span_modulate_bilinear(plain.data(), 64, light.data(), side, 0, 0, 8192);
  mmx_span_modulate_bilinear(fast.data(), 64, light.data(), side, 0, 0, 8192);
  // The product is shifted by 7, which is why 128 changes nothing. At light 255, a value of 100
  // becomes 199, while 200 would become 398 and is held at 255.
  for (size_t i = 0; i < row.size(); i++) EXPECT_EQ(plain[i], std::min(255, row[i] * 255 >> 7));
  EXPECT_EQ(plain, fast);
  // Uneven light with fractional starts makes the weights of the four neighbours matter, which a
  // map of one value cannot test.
  for (size_t i = 0; i < light.size(); i++) light[i] = (uint8_t)(i * 13 + 5);
  plain = row, fast = row;
  plain_span_modulate_bilinear(plain.data(), 64, light.data(), side, 1000, (2 << 16) + 12345, 7777);
  mmx_span_modulate_bilinear(fast.data(), 64, light.data(), side, 1000, (2 << 16) + 12345, 7777);
  EXPECT_EQ(plain, fast);
}

// Random textures, spans, steps and destinations, both filters: the vector
// spans write the plain spans' bytes and nothing around them.
TEST(GroundSpans, RandomBlendSpansMatchByteForByte) {
  // The fixed seed repeats the same cases, so the iteration number in a failure message is enough
  // to find the case again.
  std::mt19937 rng(1234);
  for (int iteration = 0; iteration < 3000; iteration++) {
    const int w = pick(rng, 1, 24), h = pick(rng, 1, 24), alpha_mode = pick(rng, 0, 3);
    std::vector<uint8_t> tex((size_t)w * h * 4);
    for (size_t i = 0; i < tex.size(); i++) {
      const uint8_t b = edgy(rng);
      // Colour bytes are always from edgy. Alpha is from edgy in mode 0, all 0 in mode 1, all 255
      // in mode 2, and in mode 3 odd, so never fully transparent.
      tex[i] = i % 4 != 3 || alpha_mode == 0 ? b : alpha_mode == 1 ? 0 : alpha_mode == 2 ? 255 : (uint8_t)(b | 1);
    }
    // A count of 0 must write nothing. The start offset varies the destination's alignment within
    // 16 bytes, and the bytes before and after the span are compared as well.
    const int count = pick(rng, 0, 67), start = pick(rng, 0, 15);
    std::vector<uint8_t> base((size_t)start + count * 3 + 16);
    for (uint8_t& b : base) b = edgy(rng);
    // Starts reach up to three texels outside the image on either side.
    const int32_t u = pick(rng, -3 << 16, (w + 3) << 16), v = pick(rng, -3 << 16, (h + 3) << 16);
    // A quarter of the steps are zero, a quarter whole texels from -2 to 2, and the rest any
    // fraction in that range, so both exact texel hits and mixed weights occur.
    auto step = [&]() {
      switch (pick(rng, 0, 3)) {
        case 0: return 0;
        case 1: return pick(rng, -2, 2) << 16;
        default: return pick(rng, -2 << 16, 2 << 16);
      }
    };
    const int32_t du = step(), dv = step();
    for (int bilinear = 0; bilinear < 2; bilinear++) {
      std::vector<uint8_t> plain = base, fast = base;
      (bilinear ? plain_span_blend_bilinear : plain_span_blend_nearest)(plain.data() + start, count, tex.data(), w, h,
                                                                        u, v, du, dv);
      (bilinear ? mmx_span_blend_bilinear : mmx_span_blend_nearest)(fast.data() + start, count, tex.data(), w, h, u, v,
                                                                    du, dv);
      ASSERT_EQ(plain, fast) << "iteration " << iteration << " bilinear " << bilinear << " " << w << "x" << h
                             << " count " << count << " u " << u << " v " << v << " du " << du << " dv " << dv;
    }
  }
}

// Every destination, texel and alpha value through the nearest blend.
TEST(GroundSpans, EveryBlendOfOneChannelMatches) {
  // Row a of this image has alpha a and column t has texel value t, so one row holds all 256 texel
  // values for one alpha.
  std::vector<uint8_t> tex(256 * 256 * 4);
  for (int a = 0; a < 256; a++)
    for (int t = 0; t < 256; t++) {
      uint8_t* p = &tex[(a * 256 + t) * 4];
      // The three channels run through the values in different orders, so a form that mixes up
      // channels fails.
      p[0] = (uint8_t)t, p[1] = (uint8_t)(255 - t), p[2] = (uint8_t)(t ^ 0x5a), p[3] = (uint8_t)a;
    }
  std::vector<uint8_t> plain(256 * 3), fast(256 * 3);
  for (int d = 0; d < 256; d++)
    for (int a = 0; a < 256; a++) {
      std::fill(plain.begin(), plain.end(), (uint8_t)d);
      std::fill(fast.begin(), fast.end(), (uint8_t)d);
      // Row a is picked by v = a << 16, and a step of 65536 moves one column per pixel. One call
      // so blends destination d with all texel values at alpha a.
      plain_span_blend_nearest(plain.data(), 256, tex.data(), 256, 256, 0, a << 16, 65536, 0);
      mmx_span_blend_nearest(fast.data(), 256, tex.data(), 256, 256, 0, a << 16, 65536, 0);
      ASSERT_EQ(plain, fast) << "destination " << d << " alpha " << a;
    }
}

// Random light maps, rows and steps, one row at a time and several rows at
// once (across the vector form's 512-pixel chunks and the light map's last
// row and column).
TEST(GroundSpans, RandomLightRowsMatchByteForByte) {
  std::mt19937 rng(99);
  for (int iteration = 0; iteration < 1500; iteration++) {
    // The smallest side is 2, so bilinear sampling has a real neighbour in each direction.
    const int side = pick(rng, 2, 40);
    std::vector<uint8_t> light((size_t)side * side * 3);
    const int light_mode = pick(rng, 0, 3);
    for (uint8_t& b : light) b = light_mode == 0 ? 128 : light_mode == 1 ? 255 : edgy(rng);
    // A quarter of the spans are 500 to 1100 pixels long, so they can end just short of the first
    // chunk border at 512 or run past the second at 1024.
    const int count = pick(rng, 0, 3) == 0 ? pick(rng, 500, 1100) : pick(rng, 1, 70);
    // The stride can leave up to 7 bytes between rows. They are part of the comparison, so neither
    // form may touch them.
    const int rows = pick(rng, 1, 6), stride = count * 3 + pick(rng, 0, 7), start = pick(rng, 0, 15);
    std::vector<uint8_t> base((size_t)start + (size_t)stride * rows + 16);
    for (uint8_t& b : base) b = edgy(rng);
    // Steps are zero, whole texels, a power-of-two fraction down to 1/256, or anything up to three
    // texels.
    auto step = [&]() {
      switch (pick(rng, 0, 4)) {
        case 0: return 0;
        case 1: return pick(rng, 1, 3) << 16;
        case 2: return 65536 >> pick(rng, 0, 8);
        default: return pick(rng, 0, 3 << 16);
      }
    };
    // Half of the starts are exact texels, where the fraction is zero. Starts may lie on or past
    // the last column, side - 1, so the clamp at the far edge is used too.
    const int32_t u = pick(rng, 0, 1) ? pick(rng, 0, side) << 16 : pick(rng, 0, (side + 1) << 16);
    const int32_t v = pick(rng, 0, 1) ? pick(rng, 0, side) << 16 : pick(rng, 0, (side + 1) << 16);
    int32_t du = step(), dv = step();
    // Now and then backwards, staying on the map.
    if (pick(rng, 0, 7) == 0 && (int64_t)u - (int64_t)(count - 1) * du >= 0) du = -du;
    // The row step is reversed only if the last row stays at or above zero: v = 2 << 16 with three
    // rows and a step of 65536 ends exactly at 0 and is allowed.
    if (pick(rng, 0, 7) == 0 && (int64_t)v - (int64_t)(rows - 1) * dv >= 0) dv = -dv;
    std::vector<uint8_t> plain = base, fast = base, one = base;
    // The plain form is the reference, and the vector form runs row by row beside it. If only the
    // call for several rows fails, the fault lies in how it steps between rows or chunks.
    for (int r = 0; r < rows; r++) {
      plain_span_modulate_bilinear(plain.data() + start + r * stride, count, light.data(), side, u, v + r * dv, du);
      mmx_span_modulate_bilinear(one.data() + start + r * stride, count, light.data(), side, u, v + r * dv, du);
    }
    // The row step dv comes before the pixel step du here, although u comes before v.
    mmx_modulate_rows(fast.data() + start, stride, rows, count, light.data(), side, u, v, dv, du);
    ASSERT_EQ(plain, one) << "iteration " << iteration << " side " << side << " count " << count << " u " << u
                          << " v " << v << " du " << du;
    ASSERT_EQ(plain, fast) << "iteration " << iteration << " rows " << rows << " dv " << dv;
  }
}

// An image one texel wide or high keeps its only column or row under the
// bilinear filter instead of reading before the image (one colour, so any
// blend of its texels is that colour).
TEST(GroundSpans, BilinearOnAOneTexelWideImageStaysInside) {
  for (auto [w, h] : {std::pair{1, 1}, std::pair{1, 3}, std::pair{3, 1}}) {
    std::vector<uint8_t> tex((size_t)w * h * 4);
    for (size_t i = 0; i < tex.size(); i += 4) tex[i] = 10, tex[i + 1] = 20, tex[i + 2] = 30, tex[i + 3] = 255;
    for (auto span : {plain_span_blend_bilinear, mmx_span_blend_bilinear}) {
      uint8_t px[6] = {1, 2, 3, 4, 5, 6};
      // The first pixel samples at (5, 7) and the second at (-1, -2), so both ends of the clamp
      // are used even for a 1 x 1 image.
      span(px, 2, tex.data(), w, h, 5 << 16, 7 << 16, -6 << 16, -9 << 16);  // beyond the image, then before it
      for (int i = 0; i < 6; i++) EXPECT_EQ(px[i], 10 * (i % 3 + 1)) << w << "x" << h << " byte " << i;
    }
  }
}

// A fixture ground: four tile images, a tile map of bands, a lit light
// map and two decals.
struct SoftTerrain : LodTerrain {
  // The terrain and the decals keep plain pointers into these buffers, so they have to live as
  // long as the fixture.
  std::vector<std::vector<uint8_t>> images;
  std::vector<uint8_t> decal_image;
  SoftTerrain() : LodTerrain(6, 2.0f, 8.0f, 4) {
    t.render_method = 1;
    t.texture_size = 64;
    for (int k = 0; k < 4; k++) {
      images.push_back(texture(16, 16, 20 + k, 1));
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
    // The first decal is at (30, 40) with size 12, the second at (80, 60) with size 42. Both are
    // turned by an angle that is no multiple of a right angle, so their edges cross the texel
    // rows.
    for (int k = 0; k < 2; k++) {
      Decal d = {};
      d.pixels = decal_image.data();
      d.width = d.height = 32;
      d.x = 30.0f + 50 * k, d.z = 40.0f + 20 * k, d.size = 12.0f + 30 * k, d.aspect = 1.5f;
      d.angle = 0.3f + k;
      // Sine and cosine are stored beside the angle and have to be set with it.
      d.sin_angle = sinf(d.angle), d.cos_angle = cosf(d.angle);
      grow_append(&t.decals, &d);
    }
    // The cells hold positions in t.decals, so the index is built after both decals are appended.
    decal_index_rebuild(&t);
  }
  ~SoftTerrain() {
    grow_free(&t.decals);
    grow_free(&t.decal_query_a);
    grow_free(&t.decal_query_b);
    for (auto& r : t.decal_cells)
      for (DecalIndexCell& c : r) grow_free(&c.decals);
  }
  // Composes one region with the chosen span form and returns a copy, since the next call writes
  // to the same scratch buffer. The flag is restored on return.
  std::vector<uint8_t> compose(int fast, int x, int z, int size) {
    FlagScope keep;
    mmx_enabled = fast;
    ground_compose_soft(&t, x, z, size);
    const size_t P = (size_t)t.texture_size;
    return std::vector<uint8_t>(scratch.begin(), scratch.begin() + P * P * 3);
  }
};

TEST(GroundSoft, BothSpanFormsComposeTheSamePicture) {
  SoftTerrain st;
  for (auto [x, z, size] : {std::tuple{0, 0, 64}, std::tuple{8, 16, 8}, std::tuple{14, 18, 2}}) {
    SCOPED_TRACE(testing::Message() << x << "," << z << " size " << size);
    std::vector<uint8_t> plain = st.compose(0, x, z, size), fast = st.compose(1, x, z, size);
    EXPECT_EQ(plain, fast);
    // Two black pictures would be equal as well, so the sum shows that something was drawn.
    long sum = 0;
    for (uint8_t b : plain) sum += b;
    EXPECT_GT(sum, 0);
  }
  EXPECT_GT(st.t.decals_drawn, 2 * 2);  // the last region lists a decal
}

// Random texture sizes, regions (partly off the map), tile images of odd
// sizes or none, decals of random shapes: the same picture with either form.
TEST(GroundSoft, RandomRegionsComposeTheSamePicture) {
  SoftTerrain st;
  std::mt19937 rng(7);
  // Sizes include a single texel, sides that are no power of two, and images much longer one way
  // than the other.
  const int sizes[][2] = {{16, 16}, {8, 32}, {1, 1}, {3, 5}, {64, 64}, {2, 1}};
  std::vector<std::vector<uint8_t>> images, decal_images;
  for (int k = 0; k < 6; k++) {
    images.push_back(texture(sizes[k][0], sizes[k][1], 40 + k, 1));
    decal_images.push_back(texture(sizes[k][0], sizes[k][1], 50 + k, 2));
  }
  for (int iteration = 0; iteration < 150; iteration++) {
    // Texture and region sizes are picked separately, so a texel may cover many map cells (P 1,
    // size 100) or one cell many texels (P 256, size 1).
    const int P = std::vector<int>{1, 2, 7, 16, 33, 64, 100, 128, 256}[pick(rng, 0, 8)];
    const int size = std::vector<int>{1, 2, 3, 4, 7, 8, 16, 64, 100}[pick(rng, 0, 8)];
    const int x = pick(rng, -10, 70), z = pick(rng, -10, 70);
    st.t.texture_size = P;
    // The light map is sampled from the region's corner on: regions left of
    // or above the map go without it.
    st.t.lightmap = x < 0 || z < 0 ? nullptr : st.light.data();
    for (int k = 0; k < 4; k++) {
      // One pick in seven leaves the tile without an image, with width and height 0 to match.
      const int which = pick(rng, 0, 6);  // 6: no image
      st.t.tile_pixels[k] = which < 6 ? images[which].data() : nullptr;
      st.t.tile_widths[k] = which < 6 ? sizes[which][0] : 0;
      st.t.tile_heights[k] = which < 6 ? sizes[which][1] : 0;
    }
    // Clearing the count keeps the storage for reuse. The cells still list the old decals until
    // the index is rebuilt below, so that call has to come before composing.
    st.t.decals.count = 0;
    for (int k = pick(rng, 0, 3); k > 0; k--) {
      const int which = pick(rng, 0, 5);
      Decal d = {};
      d.pixels = decal_images[which].data();
      d.width = sizes[which][0], d.height = sizes[which][1];
      // The range reaches past both ends of the 256 ft world, so some decals hang over the edge or
      // miss it. Sizes go from 0.1 to 200, and angles cover a full turn.
      d.x = (float)pick(rng, -20, 280), d.z = (float)pick(rng, -20, 280);
      d.size = (float)pick(rng, 1, 2000) * 0.1f, d.aspect = (float)pick(rng, 2, 30) * 0.1f;
      d.angle = (float)pick(rng, 0, 628) * 0.01f;
      d.sin_angle = sinf(d.angle), d.cos_angle = cosf(d.angle);
      grow_append(&st.t.decals, &d);
    }
    decal_index_rebuild(&st.t);
    std::vector<uint8_t> plain = st.compose(0, x, z, size), fast = st.compose(1, x, z, size);
    ASSERT_EQ(plain, fast) << "iteration " << iteration << " P " << P << " region " << x << "," << z << " size "
                           << size;
  }
}

TEST(GroundSoft, TilesWithoutImagesStayBlack) {
  SoftTerrain st;
  for (int k = 0; k < 4; k++) st.t.tile_pixels[k] = nullptr;
  grow_free(&st.t.decals);
  std::vector<uint8_t> picture = st.compose(1, 0, 0, 64);
  // Light only scales the pixels, and zero times any light is zero, so a single nonzero byte means
  // a tile was drawn without an image.
  for (uint8_t b : picture) ASSERT_EQ(b, 0);
}

TEST(TerrainLight, FlatGroundUnderAHighSunAndFullShadow) {
  LodTerrain lt(6, 2.0f, 0.0f, 1);
  Lighting& l = track.lighting;
  // The lighting is global, so it is copied here and put back at the end for the other tests.
  const Lighting saved = l;
  l.sun_vector[0] = 0, l.sun_vector[1] = 1, l.sun_vector[2] = 0;
  // Sun plus ambient makes about 0.9, 1.0 and 1.1 for the three channels.
  for (int i = 0; i < 3; i++) l.sun_color[i] = 0.6f + 0.1f * (float)i, l.ambient[i] = 0.3f;
  lt.shadows[(size_t)lt.t.side * 5 + 7] = 255;
  lt.t.render_method = 1;
  // The region ends at row 20, so row 5 with the shadowed point is relit and row 30 is not.
  terrain_relight_region(&lt.t, -10, -10, 1000, 20);  // clamped to the grid
  for (int i = 0; i < 3; i++) {
    // Level ground faces a sun straight above, so the full sun colour counts. Halving puts a light
    // of 1.0 near the neutral 128: 0.9 gives 114, and ambient 0.3 alone gives 38.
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
  // Exponent 7 gives two by two base tiles, each 128 grid steps wide.
  LodTerrain lt(7, 2.0f, 0.0f, 1);
  int32_t stamps[4] = {0, 0, 0, 0};
  lt.t.ground_tile_stamps = stamps;
  lt.t.render_method = 1;
  lt.t.frame_counter = 5;
  // Points 120 to 130 cross the border at 128, so tiles 0 and 1 are stamped. Points 0 to 10 stay
  // in the first row, so tile 2 is not.
  ground_mark_region_dirty(&lt.t, 120, 0, 130, 10);
  EXPECT_EQ(stamps[0], 5);
  EXPECT_EQ(stamps[1], 5);
  EXPECT_EQ(stamps[2], 0);
  lt.t.frame_counter = 6;
  ground_mark_region_dirty(&lt.t, 0, 0, 255, 255);
  // Tile 0 was already waiting since frame 5 and keeps that stamp, while tile 3 had 0 and takes
  // the current frame.
  EXPECT_EQ(stamps[0], 5);
  EXPECT_EQ(stamps[3], 6);
  // GL methods mark light-map chunks instead.
  uint8_t chunk_bits[1] = {0};
  lt.t.render_method = 2;
  lt.t.lightmap_chunks = 1;
  lt.t.chunk_dirty_bits = chunk_bits;
  // This region lies wholly past the grid's far corner, yet chunk 0 gets marked, so the
  // coordinates are clamped to the map and not rejected.
  ground_mark_region_dirty(&lt.t, 500, 500, 600, 600);
  EXPECT_EQ(chunk_bits[0], 1);
  // Both arrays are locals declared after the terrain and so die before it; the pointers are
  // cleared first.
  lt.t.ground_tile_stamps = nullptr;
  lt.t.chunk_dirty_bits = nullptr;
}

TEST(GroundRings, SmallTerrainsNeverPlaceSlotsOutsideTheMap) {
  LodTerrain lt(6, 2.0f, 0.0f, 1);
  EXPECT_EQ(ground_ring_last(&lt.t), 4);
  // The camera cells lie far outside, just outside, on the first and last cell, and beyond the far
  // edge of the 64-cell map.
  for (int cell : {-100000, -5, 0, 63, 128, 5000})
    for (int L = ground_ring_first(&lt.t); L <= ground_ring_last(&lt.t); L++) {
      const int o = ground_ring_origin(&lt.t, L, cell);
      // The origin counts slots of 2^L cells, and a ring is four slots wide. At level 4 only
      // origin 0 fits, as (0 + 4) * 16 = 64; at level 2 it may reach 12.
      EXPECT_GE(o, 0);
      EXPECT_LE((o + 4) << L, 64) << "level " << L << " cell " << cell;
    }
  // The marker for no camera cell must come back unchanged, since clamping would turn it into a
  // real position.
  EXPECT_EQ(ground_ring_origin(&lt.t, 2, CAMERA_CELL_NONE), CAMERA_CELL_NONE);
}

}  // namespace

// Per-frame and load-time work of images and models: mip chains of a ground
// texture, K6 decoding of a shading map, and skinning a rider on the processor.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/img.h"
#include "core/mdl.h"
#include "core/vfs.h"
#include "shell/shell.h"
#include "tools/img_delta_write.h"
#include "tools/pq_write.h"

// Each benchmark here prepares its input once, outside the timed loop, and then repeats the same
// work on it. The K6 and skinning cases write a generated file to the temporary folder, read it
// back through the ordinary loaders and delete it at the end. The mip case fills just the
// full-size level, since the levels after it in the chain are what the timed call writes.
static void BM_BuildMipsRgb1024(benchmark::State& state) {
  std::vector<uint8_t> chain(img_chain_bytes(1024, 1024, 3));
  for (size_t i = 0; i < 1024 * 1024 * 3; i++) chain[i] = (uint8_t)(i * 7);
  for (auto _ : state) {
    img_build_mips_rgb(chain.data(), 1024, 1024);
    benchmark::DoNotOptimize(chain.data());
  }
}
BENCHMARK(BM_BuildMipsRgb1024)->Unit(benchmark::kMillisecond);

static void BM_DecodeK6_1024(benchmark::State& state) {
  std::vector<uint8_t> px(1024 * 1024 * 3);
  // A ramp across the columns, offset by channel and wrapping at 256: column 1023 gives 255, 0, 1.
  for (size_t i = 0; i < px.size(); i++) px[i] = (uint8_t)((i / 3) % 1024 / 4 + i % 3);
  std::string path = (std::filesystem::temp_directory_path() / "bench_shading.k6").string();
  img_delta_write_file(path.c_str(), px.data(), 1024, 1024, 3);
  // Opening, closing and freeing are timed too; the decoded chain belongs to the caller, so each
  // pass frees it.
  for (auto _ : state) {
    VfsFile* f = vfs_open(path.c_str(), "rb");
    MipChain out;
    int32_t w, h;
    img_read_rgb(f, &out, &w, &h);
    vfs_close(f);
    free(out);
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_DecodeK6_1024)->Unit(benchmark::kMillisecond);

static void BM_SkinCpu9Bones(benchmark::State& state) {
  const int bones = 9;
  std::string path = (std::filesystem::temp_directory_path() / "bench_rider.pq").string();
  pq_write_file(path.c_str(), {pq_skinned_strip(6, 1, 1000, bones)}, bones, "rider");
  shaders_enabled = 0;
  PqModel* m = mdl_load_file(path.c_str());
  std::vector<float> c, t, r;
  // Three floats per bone in c and t, nine in r: bone 8 has c.x 6.0, t.x 5.6 and a turn of 0.8 rad
  // about y.
  for (int b = 0; b < bones; b++) {
    float a = 0.1f * b;
    c.insert(c.end(), {b * 0.75f, 0, 0});
    t.insert(t.end(), {b * 0.7f, 0.1f, 0});
    r.insert(r.end(), {std::cos(a), 0, -std::sin(a), 0, 1, 0, std::sin(a), 0, std::cos(a)});
  }
  for (auto _ : state) {
    mdl_skin_cpu(m, c.data(), t.data(), r.data(), bones);
    benchmark::DoNotOptimize(m->positions);
  }
  // Read before the model's blocks are freed.
  state.counters["vertices"] = m->vertex_count;
  mdl_free_blocks(m);
  std::filesystem::remove(path);
}
BENCHMARK(BM_SkinCpu9Bones)->Unit(benchmark::kMicrosecond);

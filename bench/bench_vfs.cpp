// File-system speed: formatted reading through each layer, block reads of a
// gzip member, and the header unwrapping of a scrambled file.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/scram.h"
#include "core/vfs.h"
#include "core/vfs_local.h"
#include "tools/scram_writer.h"

namespace {

// Writes one text three ways, plain, gzipped and scrambled, into a scratch folder, so that the
// scan benchmarks parse the same numbers and differ only in the layer beneath.
struct Files {
  std::string dir;
  std::string key = std::string(BRAKKAN_BUILD_DIR) + "/scramble.key";
  Files() {
    // mkdtemp fills in the X's in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/brakkan-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    std::string text;
    for (int i = 0; i < 100000; i++) text += std::to_string(i * 7) + " " + std::to_string(i % 97) + ".25\n";
    write(dir + "/nums", text);
    gzFile g = gzopen((dir + "/nums_gz.gz").c_str(), "wb6");
    gzwrite(g, text.data(), (unsigned)text.size());
    gzclose(g);
    ScramPublicKey pub{};
    scram_read_public_key(key.c_str(), &pub);
    uint8_t k[32];
    scram_content_key(text, k);
    write(dir + "/nums_sc.scram", scram_wrap(pub, text, k));
    // Borrows the buffer of the member `key`, so this object has to outlive the reads of the
    // scrambled file.
    scram_key_file = key.c_str();
    setenv("QZ_HOME", dir.c_str(), 1);
    setenv("XDG_DATA_HOME", (dir + "/home").c_str(), 1);
    // Comes after both setenv calls, so that the file system starts over with the scratch folders
    // in place.
    vfs_reset_for_tests();
  }
  ~Files() { std::filesystem::remove_all(dir); }
  static void write(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
};

// Built on the first call and kept until the program exits. The benchmarks call it ahead of their
// loops, which keeps writing the files out of the timing.
Files& files() {
  static Files f;
  return f;
}

void scan_numbers(benchmark::State& state, const char* name) {
  files();
  int64_t bytes = 0;
  for (auto _ : state) {
    VfsFile* f = vfs_open(name, "rb");
    int32_t a;
    float b;
    while (vfs_scanf(f, "%d %f", &a, &b) == 2) benchmark::DoNotOptimize(a);
    // The scan ends at the first line that does not give both numbers, here the end of the text;
    // the position reached then counts as the bytes read.
    bytes += f->position;
    vfs_close(f);
  }
  state.SetBytesProcessed(bytes);
}

void BM_ScanfPlain(benchmark::State& s) { scan_numbers(s, "@nums"); }
void BM_ScanfGzip(benchmark::State& s) { scan_numbers(s, "@nums_gz"); }
void BM_ScanfScrambled(benchmark::State& s) { scan_numbers(s, "@nums_sc"); }

void BM_ReadGzipBlocks(benchmark::State& state) {
  files();
  int64_t bytes = 0;
  char buf[65536];
  for (auto _ : state) {
    VfsFile* f = vfs_open("@nums_gz", "rb");
    int n;
    while ((n = vfs_read(f, buf, sizeof buf)) > 0) bytes += n;
    vfs_close(f);
  }
  state.SetBytesProcessed(bytes);
}

// Nothing is read between open and close, so the time is that of opening alone.
void BM_ScrambledOpen(benchmark::State& state) {
  files();
  for (auto _ : state) {
    VfsFile* f = vfs_open("@nums_sc", "rb");
    benchmark::DoNotOptimize(f);
    vfs_close(f);
  }
}

BENCHMARK(BM_ScanfPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanfGzip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanfScrambled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadGzipBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrambledOpen)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

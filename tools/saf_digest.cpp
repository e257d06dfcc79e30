// brakkan_saf_digest ARCHIVE HEADER: writes the header that gives the
// program the RIPEMD-160 digest of the archive's first MiB.
#include <cstdio>
#include <string>

#include "core/rmd160.h"

// Streams the archive through the hash in small chunks, then writes the digest as a lower-case hex
// string macro, returning 0 only once the header is written and closed.
int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: brakkan_saf_digest ARCHIVE HEADER\n");
    return 1;
  }
  FILE* f = fopen(argv[1], "rb");
  if (!f) {
    fprintf(stderr, "brakkan_saf_digest: can't open '%.900s'\n", argv[1]);
    return 1;
  }
  Rmd160Ctx c;
  rmd160_init(&c);
  unsigned char chunk[256];
  size_t taken = 0, got;
  // 1048576 is 4096 chunks of 256, so full reads stop exactly at the limit; a shorter archive ends
  // the loop at its end.
  while (taken < 1048576 && (got = fread(chunk, 1, sizeof chunk, f)) > 0) {
    rmd160_update(&c, chunk, (uint32_t)got);
    taken += got;
  }
  fclose(f);
  rmd160_final(&c);
  char hex[41];
  // Each terminator is overwritten by the next pair; the last lands in hex[40].
  for (int i = 0; i < 20; i++) snprintf(hex + 2 * i, 3, "%02x", c.digest[i]);
  std::string text = "// Made by brakkan_saf_digest from the built game data archive.\n#pragma once\n"
                     "#define BRAKKAN_DATA_DIGEST \"" + std::string(hex) + "\"\n";
  FILE* out = fopen(argv[2], "wb");
  if (!out || fwrite(text.data(), 1, text.size(), out) != text.size() || fclose(out) != 0) {
    fprintf(stderr, "brakkan_saf_digest: can't write '%.900s'\n", argv[2]);
    return 1;
  }
  return 0;
}

// Start-up: the home folder, the log file in it and the check that a search
// folder holds the genuine game data archive; the working set.
#include <cstdio>
#include <cstring>
#include <sys/sysinfo.h>

#include "core/rmd160.h"
#include "core/vfs_local.h"

// The digest of the first MiB of our own "zzzz.saf", generated at build time
// into the programs that check it (core/app_digest.cpp). A program built
// without it finds no archive genuine.
extern const char app_data_digest[] __attribute__((weak));

int app_init_log_and_check_data(void) {
  if (const char* home = vfs_home_folder()) {
    vfs_make_folders(home);
    char directive[VFS_PATH_MAX + 1];
    int n = snprintf(directive, sizeof directive, "TOVA_LOGFILE=%slastlog.txt", home);
    // A log name too long for the buffer is left out rather than cut. The
    // first call takes the directive literally; a "%" in it would be read as
    // a format should the log have opened already, so such a name is left out.
    if (n > 0 && n < (int)sizeof directive && !strchr(directive, '%')) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
      tova_log_printf(directive);
#pragma GCC diagnostic pop
    }
  }
  return app_data_digest ? app_check_data_with(app_data_digest) : 0;
}

int app_check_data_with(const char* digest_hex) {
  for (int i = 0; const char* folder = vfs_search_folder(i); i++) {
    char path[VFS_PATH_MAX + 1];
    int n = snprintf(path, sizeof path, "%szzzz.saf", folder);
    if (n < 0 || n >= (int)sizeof path) continue;
    FILE* f = vfs_fopen_raw(path, "rb");
    if (!f) continue;
    Rmd160Ctx ctx;
    rmd160_init(&ctx);
    uint8_t chunk[256];
    uint32_t taken = 0;
    size_t got;
    while (taken < 1048576 && (got = fread(chunk, 1, sizeof chunk, f)) > 0) {
      rmd160_update(&ctx, chunk, (uint32_t)got);
      taken += (uint32_t)got;
    }
    rmd160_final(&ctx);
    fclose(f);
    if (rmd160_equals_hex(digest_hex, ctx.digest)) return 1;
  }
  return 0;
}

// Linux keeps no working-set range to set; the request is logged as refused.
static int set_working_set(uint32_t minimum, uint32_t maximum) {
  (void)minimum;
  (void)maximum;
  return 0;
}

void app_tune_working_set_from(uint64_t total) {
  if (total < 67108864ull) {
    tova_log_printf("Working set left alone - less than 64 MB physical memory\n");
    return;
  }
  if (total > 2147483648ull) total = 2147483648ull;
  uint32_t maximum = (uint32_t)(total - 33554432ull);
  uint32_t minimum = maximum < 1073741824u ? maximum : 1073741824u;
  tova_log_printf("Setting working set range to %u - %u\n", minimum, maximum);
  if (set_working_set(minimum, maximum)) tova_log_printf("Working set successfully updated\n");
  else tova_log_printf("Working set update failed\n");
}

void app_tune_working_set(void) {
  struct sysinfo info;
  if (sysinfo(&info) != 0) {
    tova_log_printf("Working set update failed\n");
    return;
  }
  app_tune_working_set_from((uint64_t)info.totalram * info.mem_unit);
}

// Platform options: "[name:value]" items anywhere in TOVA_OPTIONS. The first
// occurrence of a name counts.
#include "platform/tova_local.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Looks up settings in a copy of the environment variable taken at the first lookup, so later
// changes to it go unseen until the reset. Both readers return the caller's default when the name
// is absent, and also log a message when its value cannot be read.
static bool options_read;
static std::string options_text;

static const char* option_value(const char* name) {
  if (!options_read) {
    const char* env = getenv("TOVA_OPTIONS");
    options_text = env ? env : "";
    options_read = true;
  }
  char key[64 + 4];
  snprintf(key, sizeof key, "[%.60s:", name);
  size_t at = options_text.find(key);
  if (at == std::string::npos) return nullptr;
  // Points into options_text, so the value runs on through its "]" and any later items.
  return options_text.c_str() + at + strlen(key);
}

int tova_option_bool(const char* name, int default_value) {
  const char* v = option_value(name);
  if (!v) return default_value;
  // Matching the bracket too makes the word exact: "[x:yes]" gives 1, "[x:yesno]" the default.
  if (strncmp(v, "yes]", 4) == 0 || strncmp(v, "on]", 3) == 0) return 1;
  if (strncmp(v, "no]", 3) == 0 || strncmp(v, "off]", 4) == 0) return 0;
  tova_log_printf("unrecognized setting for %s\n", name);
  return default_value;
}

int tova_option_int(const char* name, int default_value) {
  const char* v = option_value(name);
  if (!v) return default_value;
  char* end = nullptr;
  errno = 0;
  long long n = strtoll(v, &end, 10);
  // A number that does not fit an int is as unusable as no number.
  if (end == v || errno == ERANGE || n < INT_MIN || n > INT_MAX) {
    tova_log_printf("unrecognized setting for %s\n", name);
    return default_value;
  }
  return (int)n;
}

void tova_options_reset_for_tests(void) {
  options_read = false;
  options_text.clear();
}

// The digest of the generic bike files, generated from the game's own data
// at build time.
#include "bike_digest.h"
#include "shell/session_local.h"

const char* const fixed_files_expected = BRAKKAN_BIKE_FILES_DIGEST;

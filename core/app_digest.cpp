// The expected digest of the first MiB of the game data archive, made by the
// build from our own "zzzz.saf".
#include "data_digest.h"

extern const char app_data_digest[] = BRAKKAN_DATA_DIGEST;

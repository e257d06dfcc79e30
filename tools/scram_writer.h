// Writing scrambled files: the scrambler tool and the test fixtures share it.
#pragma once

#include <cstdint>
#include <string>

#include "core/scram.h"

struct ScramPublicKey {
  ScramBn n;
  ScramBn e;
  char check[6];
};

// Reads "n", "e" and "check" from a key file; false when any is missing.
bool scram_read_public_key(const char* path, ScramPublicKey* key);
// The AES key a tool uses for content: derived from the content itself, so
// that the same input always gives the same file.
void scram_content_key(const std::string& plain, uint8_t key[32]);
// The scrambled file of plain: the wrapped header (AES key, plain length,
// check word) and the encrypted body with the position XOR before encryption.
std::string scram_wrap(const ScramPublicKey& key, const std::string& plain, const uint8_t aes_key[32]);
// As scram_wrap, with the header's plain length given (for tests of headers
// that do not match their body).
std::string scram_wrap_length(const ScramPublicKey& key, const std::string& plain, const uint8_t aes_key[32],
                              uint32_t length);

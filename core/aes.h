// AES-256 on single 16-byte blocks (FIPS-197), with a 96-byte context whose
// round keys are re-derived at every block from two 32-byte windows.
#pragma once

#include <cstdint>

struct AesContext {
  uint8_t key[32];          // working round key, rebuilt at every block
  uint8_t encrypt_key[32];  // the cipher key as given
  uint8_t decrypt_key[32];  // the key schedule's last window (first half: the last round key)
};

// Keys the context with a 32-byte cipher key.
void aes_init_key(AesContext* context, const uint8_t key[32]);
// Replaces block by its decryption.
void aes_decrypt_block(AesContext* context, uint8_t block[16]);
// Replaces block by its encryption.
void aes_encrypt_block(AesContext* context, uint8_t block[16]);
// Zeroes all 96 bytes.
void aes_clear(AesContext* context);

// brakkan_scram KEYFILE IN OUT: writes IN as the scrambled file OUT.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/scram_writer.h"

// Reads the public key and the whole input, then wraps it under an AES key derived from that
// input. OUT is opened last, so a bad key or unreadable IN leaves an existing OUT untouched.
int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: brakkan_scram KEYFILE IN OUT\n");
    return 1;
  }
  ScramPublicKey key;
  if (!scram_read_public_key(argv[1], &key)) {
    fprintf(stderr, "brakkan_scram: can't read the key '%.900s'\n", argv[1]);
    return 1;
  }
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    fprintf(stderr, "brakkan_scram: can't open '%.900s'\n", argv[2]);
    return 1;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  std::string plain = ss.str();
  uint8_t aes_key[32];
  scram_content_key(plain, aes_key);
  std::string out = scram_wrap(key, plain, aes_key);
  std::ofstream o(argv[3], std::ios::binary);
  o << out;
  // A failed open or write also leaves the stream failed, so this one check covers them.
  if (!o.flush()) {
    fprintf(stderr, "brakkan_scram: can't write '%.900s'\n", argv[3]);
    return 1;
  }
  return 0;
}

// A home folder and a data folder of their own for each file-system test,
// and writers of the stored forms: archives, gzip members, scrambled files.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <utility>
#include <vector>

#include "core/scram.h"
#include "core/vfs.h"
#include "core/vfs_local.h"
#include "test_util.h"
#include "tools/scram_writer.h"

inline std::string build_key_file() {
  return std::string(BRAKKAN_BUILD_DIR) + "/scramble.key";
}

// The ".saf" bytes of members given in order.
inline std::string make_saf(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string header, body;
  for (auto& [name, bytes] : members) {
    header += std::to_string(bytes.size()) + " " + name + "\n";
    body += bytes;
  }
  return header + "-\n" + body;
}

// A gzip member as zlib's own gzip writer makes it.
inline std::string make_gzip(const std::string& plain, const std::string& scratch) {
  gzFile g = gzopen(scratch.c_str(), "wb9");
  if (!g) return "";
  if (!plain.empty()) gzwrite(g, plain.data(), (unsigned)plain.size());
  gzclose(g);
  return read_file(scratch);
}

inline ScramPublicKey test_public_key() {
  ScramPublicKey key{};
  EXPECT_TRUE(scram_read_public_key(build_key_file().c_str(), &key));
  return key;
}

inline std::string make_scram(const std::string& plain) {
  uint8_t aes_key[32];
  scram_content_key(plain, aes_key);
  return scram_wrap(test_public_key(), plain, aes_key);
}

class VfsTest : public ::testing::Test {
 protected:
  TempDir root;
  std::string home, data;  // each ends in "/"
  ScopedEnv xdg{"XDG_DATA_HOME", nullptr};
  ScopedEnv qz{"QZ_HOME", nullptr};
  std::string key_path = build_key_file();

  void SetUp() override {
    home = root.file("xdg") + "/Brakkan/";
    data = root.file("data") + "/";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(data);
    setenv("XDG_DATA_HOME", root.file("xdg").c_str(), 1);
    setenv("QZ_HOME", root.file("data").c_str(), 1);
    scram_key_file = key_path.c_str();
    vfs_reset_for_tests();
  }
  void TearDown() override {
    vfs_reset_for_tests();
    scram_key_file = nullptr;
  }
  void put(const std::string& folder, const std::string& name, const std::string& bytes) {
    std::filesystem::path p = folder + name;
    std::filesystem::create_directories(p.parent_path());
    write_file(p.string(), bytes);
  }
  std::string gz(const std::string& plain) { return make_gzip(plain, root.file("scratch.gz")); }
  // Everything a data name reads, or "<none>" when it does not open.
  std::string slurp(const char* name) {
    VfsFile* f = vfs_open(name, "rb");
    if (!f) return "<none>";
    std::string out;
    char buf[777];
    int n;
    while ((n = vfs_read(f, buf, sizeof buf)) > 0) out.append(buf, (size_t)n);
    vfs_close(f);
    return out;
  }
};

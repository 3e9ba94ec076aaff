#pragma once
// Zip archives made in the test with minizip: plain entries, entries with a Unix mode (a
// link, a folder), and names that try to leave the folder.

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tavrilo::test {

struct ZipEntry {
  std::string name;
  std::string data;
  unsigned unix_mode = 0;  // 0: made on a host without Unix modes
};

// The archive's bytes; written through `scratch`, which is removed again.
inline std::string make_zip(const std::vector<ZipEntry>& entries, const std::filesystem::path& scratch) {
  zipFile zip = zipOpen64(scratch.c_str(), APPEND_STATUS_CREATE);
  if (!zip) return {};
  for (const ZipEntry& entry : entries) {
    zip_fileinfo info{};
    unsigned long made_by = 20;
    if (entry.unix_mode != 0) {
      made_by = (3u << 8) | 20u;
      info.external_fa = static_cast<uLong>(entry.unix_mode) << 16;
    }
    zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                            made_by, 0, 0);
    zipWriteInFileInZip(zip, entry.data.data(), static_cast<unsigned>(entry.data.size()));
    zipCloseFileInZip(zip);
  }
  zipClose(zip, nullptr);
  std::ifstream in(scratch, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  in.close();
  std::filesystem::remove(scratch);
  return bytes.str();
}

inline void write_bytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The update program of the test packages: a shell script that leaves a mark in the
// folder it was started in.
inline constexpr const char* kMarkingUpdateScript = "#!/bin/sh\necho started > update-started\n";

}  // namespace tavrilo::test

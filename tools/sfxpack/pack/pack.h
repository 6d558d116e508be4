// sfxpack pack and payload: the installer, or only its payload, from the user's files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/sfxpack/pack/brand.h"
#include "tools/sfxpack/pack/launch_options.h"

namespace sfx {

// The options of pack and payload (pack_cli.cpp declares them once for both).
inline constexpr int kBestLevel = -1;
struct PackOptions {
  std::string output;
  std::string stub;  // "" for the built-in stub
  bool store = false;
  uint32_t codePage = 1252;          // of the carried names
  std::vector<std::string> raw;      // files stored raw
  std::vector<std::string> renames;  // FILE=NAME
  std::vector<std::string> files;
  bool recurse = false;   // -r: a folder among files is carried with everything in it
  std::string directory;  // -C: files are named relative to this folder; "" for the current one
  int jobs = 0;          // 0: one per core
  int level = 0;         // compression level: 0 for the default (1; zstd's 19), kBestLevel for the highest
  bool zstd = false;     // the compressed files as one zstd stream (pack only)
  BrandOptions brand;    // pack only
  LaunchOptions launch;  // pack only
};

int RunPack(const PackOptions& options);
int RunPayload(const PackOptions& options);

// The installer stub built into this tool (empty when it was built without one).
std::span<const uint8_t> BuiltInStub();
// The zstd stub built into it (empty when it was built without one): the
// default stub with zstd's decoder, for zstd payloads only.
std::span<const uint8_t> BuiltInZstdStub();

}  // namespace sfx

// The commands of sfxpack; main only parses the command line into these.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sfx {

struct PackOptions {
  std::string output;
  std::string stub;  // "" for the built-in stub
  bool store = false;
  std::vector<std::string> raw;      // files stored raw
  std::vector<std::string> renames;  // FILE=NAME
  std::vector<std::string> files;
  int jobs = 0;  // 0: one per core
};

int RunPack(const PackOptions& options);
int RunPayload(const PackOptions& options);
int RunList(const std::string& input, bool json);
int RunExtract(const std::string& input, const std::string& folder);
int RunVerify(const std::string& input);
int RunDump(const std::string& input, const std::string& resource, bool bytes);
int RunForm(const std::string& text, const std::string& output);
int RunResourceList(const std::string& exe);
int RunResourceGet(const std::string& exe, const std::string& name, const std::string& output);
int RunResourceSet(const std::string& exe, const std::string& name, const std::string& input,
                   const std::string& output);

// File helpers of the tool: "-" is standard input or output. Output goes to
// a temporary file beside the target first and is renamed over it, so that a
// failure leaves nothing half-written.
std::vector<uint8_t> ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, std::span<const uint8_t> data);

// The installer stub built into this tool (empty when it was built without one).
std::span<const uint8_t> BuiltInStub();

}  // namespace sfx

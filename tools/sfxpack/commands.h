// The commands of sfxpack; main only parses the command line into these
// options and calls the command's Run function.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sfx {

// pack and payload.
struct PackOptions {
  std::string output;
  std::string stub;  // "" for the built-in stub
  bool store = false;
  std::vector<std::string> raw;      // files stored raw
  std::vector<std::string> renames;  // FILE=NAME
  std::vector<std::string> files;
  int jobs = 0;  // 0: one per core
};

struct ListOptions {
  std::string input;  // an installer or a payload stream
  bool json = false;
};

struct ExtractOptions {
  std::string input;
  std::string folder;
};

struct VerifyOptions {
  std::string input;
};

struct DumpOptions {
  std::string input;     // an installer or a component stream
  std::string resource;  // "" for TFRMFILES
  bool bytes = false;    // byte blocks in full
};

struct FormOptions {
  std::string text;  // the text form
  std::string output;
};

// compress and expand.
struct CodecOptions {
  std::string input;
  std::string output;
};

struct ResourceListOptions {
  std::string exe;
};

struct ResourceGetOptions {
  std::string exe;
  std::string name;
  std::string output;
};

struct ResourceSetOptions {
  std::string exe;
  std::string name;
  std::string input;  // the new data
  std::string output;
};

int RunPack(const PackOptions& options);
int RunPayload(const PackOptions& options);
int RunList(const ListOptions& options);
int RunExtract(const ExtractOptions& options);
int RunVerify(const VerifyOptions& options);
int RunDump(const DumpOptions& options);
int RunForm(const FormOptions& options);
int RunResourceList(const ResourceListOptions& options);
int RunResourceGet(const ResourceGetOptions& options);
int RunResourceSet(const ResourceSetOptions& options);

// The installer stub built into this tool (empty when it was built without one).
std::span<const uint8_t> BuiltInStub();

}  // namespace sfx

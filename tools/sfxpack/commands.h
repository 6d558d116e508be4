// The commands of sfxpack; main only parses the command line into these
// options and calls the command's Run function.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/sfxpack/pack/brand.h"
#include "tools/sfxpack/pack/launch_options.h"

namespace sfx {

// pack and payload.
struct PackOptions {
  std::string output;
  std::string stub;  // "" for the built-in stub
  bool store = false;
  uint32_t codePage = 1252;          // of the carried names
  std::vector<std::string> raw;      // files stored raw
  std::vector<std::string> renames;  // FILE=NAME
  std::vector<std::string> files;
  int jobs = 0;  // 0: one per core
  int level = 1;  // compression level, 1 (the default) to 9
  BrandOptions brand;  // pack only
  LaunchOptions launch;  // pack only
};

struct TextsOptions {
  std::string input;  // an installer, "" for the stub's own texts
};

// codePage in the reading commands: the code page of the names where the
// input does not record it (a file written by payload), 0 when not given.
struct ListOptions {
  std::string input;  // an installer or a payload stream
  bool json = false;
  uint32_t codePage = 0;
};

struct ExtractOptions {
  std::string input;
  std::string folder;
  uint32_t codePage = 0;
};

struct VerifyOptions {
  std::string input;
  uint32_t codePage = 0;
};

struct DumpOptions {
  std::string input;     // an installer or a component stream
  std::string resource;  // "" for TFRMFILES
  bool bytes = false;    // byte blocks in full
  uint32_t codePage = 0;
};

struct FormOptions {
  std::string text;  // the text form, UTF-8
  std::string output;
  uint32_t codePage = 1252;  // of the strings written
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
  uint32_t codePage = 0;  // of a new TFRMFILES's names, recorded beside it; 0 when not given
};

int RunPack(const PackOptions& options);
int RunPayload(const PackOptions& options);
int RunList(const ListOptions& options);
int RunExtract(const ExtractOptions& options);
int RunVerify(const VerifyOptions& options);
int RunDump(const DumpOptions& options);
int RunForm(const FormOptions& options);
int RunTexts(const TextsOptions& options);
int RunResourceList(const ResourceListOptions& options);
int RunResourceGet(const ResourceGetOptions& options);
int RunResourceSet(const ResourceSetOptions& options);

// The command line, parsed and run (main.cpp); the entry of each system
// hands it the arguments in this program's text.
int SfxpackMain(int argc, char** argv);

// The installer stub built into this tool (empty when it was built without one).
std::span<const uint8_t> BuiltInStub();

}  // namespace sfx

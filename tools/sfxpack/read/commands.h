// The commands of sfxpack that read installers, each with its options.
#pragma once

#include <cstdint>
#include <string>

namespace sfx {

// codePage in the reading commands: the code page of the names where the
// input does not record it (a file written by payload), 0 when not given.
struct ListOptions {
  std::string input;  // an installer or a payload stream
  bool json = false;
  uint32_t codePage = 0;
};
int RunList(const ListOptions& options);

struct ExtractOptions {
  std::string input;
  std::string folder;
  uint32_t codePage = 0;
};
int RunExtract(const ExtractOptions& options);

struct VerifyOptions {
  std::string input;
  uint32_t codePage = 0;
};
int RunVerify(const VerifyOptions& options);

struct DumpOptions {
  std::string input;     // an installer or a component stream
  std::string resource;  // "" for TFRMFILES
  bool bytes = false;    // byte blocks in full
  uint32_t codePage = 0;
};
int RunDump(const DumpOptions& options);

struct FormOptions {
  std::string text;  // the text form, UTF-8
  std::string output;
  uint32_t codePage = 1252;  // of the strings written
};
int RunForm(const FormOptions& options);

struct TextsOptions {
  std::string input;  // an installer, "" for the stub's own texts
};
int RunTexts(const TextsOptions& options);

struct ResourceListOptions {
  std::string exe;
};
int RunResourceList(const ResourceListOptions& options);

struct ResourceGetOptions {
  std::string exe;
  std::string name;
  std::string output;
};
int RunResourceGet(const ResourceGetOptions& options);

struct ResourceSetOptions {
  std::string exe;
  std::string name;
  std::string input;  // the new data
  std::string output;
  uint32_t codePage = 0;  // of a new TFRMFILES's names, recorded beside it; 0 when not given
};
int RunResourceSet(const ResourceSetOptions& options);

}  // namespace sfx

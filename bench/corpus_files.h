// The bench corpus as bench/make_corpus lays it out: one folder per class of
// data (pe, text, gz, ...), its files read whole, folders and files in name
// order, so that every benchmark sees the same bytes in the same order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bench {

struct CorpusClass {
  std::string name;
  std::vector<std::vector<uint8_t>> files;
};

inline std::vector<std::filesystem::path> SortedEntries(const std::filesystem::path& folder, bool folders) {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (folders ? entry.is_directory() : entry.is_regular_file()) paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  return paths;
}

inline std::vector<CorpusClass> ReadCorpus(const std::filesystem::path& root) {
  std::vector<CorpusClass> classes;
  for (const auto& folder : SortedEntries(root, true)) {
    CorpusClass c{folder.filename().string(), {}};
    for (const auto& path : SortedEntries(folder, false)) {
      std::ifstream file(path, std::ios::binary);
      c.files.emplace_back((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }
    classes.push_back(std::move(c));
  }
  return classes;
}

}  // namespace bench

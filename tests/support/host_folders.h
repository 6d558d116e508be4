// A fixture for tests of extraction on the host backend: a fresh folder
// mapped as drive C:, C:\temp\ the temporary folder and src/ beside it for
// the files a payload is authored from; the codec's table allocated as the
// program's start-up would. Everything is removed afterwards, read-only
// files too.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "compression/lzrw1kh.h"
#include "platform/exitchain.h"
#include "platform/host/host.h"

namespace sfx::test {

class HostFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    os::host::Reset();
    char pattern[] = "/tmp/sfx-folders-XXXXXX";
    root_ = mkdtemp(pattern);
    ::mkdir((root_ + "/temp").c_str(), 0755);
    ::mkdir((root_ + "/src").c_str(), 0755);
    os::host::MapDrive('C', root_);
    os::host::SetTempPath("C:\\temp\\");
    if (!ExitProc()) AllocateMatchTable();
  }
  void TearDown() override {
    std::system(("chmod -R u+w '" + root_ + "'; rm -rf '" + root_ + "'").c_str());
    os::host::Reset();
  }

  std::string Src(const std::string& name) { return root_ + "/src/" + name; }
  std::string Temp(const std::string& name) { return root_ + "/temp/" + name; }
  void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
  std::optional<std::string> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string root_;
};

}  // namespace sfx::test

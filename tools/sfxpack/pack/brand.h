// An installer in its author's name: version information, icon, manifest identity and the stub's texts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/pe/version_info.h"

namespace sfx {

namespace pe {
class PeImage;
}

struct BrandOptions {
  std::vector<std::string> versionInfo;  // KEY=VALUE
  std::string icon;                      // an .ico file, "" to keep the stub's
  std::optional<std::string> title;      // the product line and the boxes' title
  std::string texts;                     // a texts file of key = value lines, "" for none
  bool admin = false;                    // the manifest asks for administrator rights
};

// What pack writes into the stub, read and checked in full before any file
// is packed, so that a bad option fails at once with one line.
class TBrand {
 public:
  // `codePage`: the installer's, which every text must fit.
  TBrand(const BrandOptions& options, uint32_t codePage);

  // The stub's resources replaced: VERSIONINFO always (the neutral
  // default when no --version-info is given), the icon group when an icon is
  // given, the manifest's identity when ProductName is (and its execution
  // level, requireAdministrator, with admin), and a string table holding
  // the replaced texts.
  void Apply(pe::PeImage& stub) const;

 private:
  pe::VersionInfo version_;
  std::optional<std::string> assemblyName_, assemblyVersion_, description_;
  std::vector<uint8_t> icon_;
  std::map<uint16_t, std::u16string> texts_;  // by text id
  bool admin_ = false;
};

}  // namespace sfx

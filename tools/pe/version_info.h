// The VERSIONINFO resource (type 16): the file properties Explorer shows, in the layout Windows reads.
//
// Layout (every node 32-bit aligned from the resource's start; texts UTF-16, zero-ended):
//   VS_VERSION_INFO { wLength, wValueLength = 52, wType = 0, "VS_VERSION_INFO", VS_FIXEDFILEINFO,
//     StringFileInfo { "040904B0" { one String { key, value } per entry } },
//     VarFileInfo { Translation = 0x0409, 1200 } }
// The fixed part carries FileVersion and ProductVersion as binary numbers
// (e.g. 1.2.3.4 gives MS = 0x00010002, LS = 0x00030004); wLength counts a
// node with its children but not the padding behind it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace sfx::pe {

struct VersionInfo {
  uint16_t fileVersion[4] = {};
  uint16_t productVersion[4] = {};
  std::vector<std::pair<std::u16string, std::u16string>> strings;  // key, value in order
};

// Up to four dot-separated numbers of at most 65535 at the start of `text`
// ("1.2", "1.2.3.4 beta"); missing parts are 0. False if `text` does not
// start with a number or a part is too large.
bool ParseVersionNumbers(const std::string& text, uint16_t out[4]);

// PeError if a node would not fit its 16-bit length (the whole resource is at most 64 KB).
std::vector<uint8_t> BuildVersionInfo(const VersionInfo& info);

// Reads a VERSIONINFO resource back: the fixed versions and the strings of
// every string table, in order. Every length is checked against the data;
// a damaged resource is a PeError.
VersionInfo ParseVersionInfo(std::span<const uint8_t> data);

}  // namespace sfx::pe

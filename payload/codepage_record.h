// The code page of a payload's names: the RCDATA resource "NAMECODEPAGE"
// beside "TFRMFILES". The payload's strings are 8-bit text with no word of
// their encoding; this record says in which code page sfxpack wrote them, so
// that they can be shown and written back under the same characters.
//
// Layout (4 bytes, little-endian):
//   offset 0, 2 bytes: layout version, 1
//   offset 2, 2 bytes: the Windows code page number
// e.g. Windows-1250: 01 00 E2 04.
//
// An installer without the record has its names in Windows-1252; pack writes
// the record only for another code page, so that an installer of Windows-1252
// names is the same with or without it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sfx {

inline constexpr char kCodePageResource[] = "NAMECODEPAGE";
inline constexpr uint32_t kDefaultCodePage = 1252;
inline constexpr uint32_t kUtf8CodePage = 65001;

// The code pages names can be packed in: the single-byte Windows code pages
// 874 (Thai) and 1250 to 1258, the double-byte ones 932 (Japanese), 936
// (Simplified Chinese), 949 (Korean) and 950 (Traditional Chinese), and
// 65001 (UTF-8, every language; the installer then declares it as its active
// code page, which Windows 10 version 1903 and later honour).
bool IsNameCodePage(uint32_t codePage);
// "Windows-1250", "Windows-932", "UTF-8".
std::string CodePageName(uint32_t codePage);

std::vector<uint8_t> EncodeCodePageRecord(uint32_t codePage);
// The code page the running installer's record names; Windows-1252 where it
// has none, or one of another layout.
uint32_t CarriedCodePage();
// The code page of a record. Fails (Exception) for another size or layout
// version, or a code page names cannot be packed in.
uint32_t DecodeCodePageRecord(std::span<const uint8_t> record);

}  // namespace sfx

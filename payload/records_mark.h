// The records mark: written by the packing tool into an installer's DOS
// header, it says which of our resources the installer carries, so that one
// that is missing or cannot be read is damage, not absence. Without it a
// single changed letter in a resource's name would make the installer look
// like one packed without that resource: a checksum record that cannot be
// found checks nothing.
//
// Where: the DOS header's second reserved field (e_res2, file offset 0x28,
// 20 bytes), which the Windows loader, Wine's loader and DOS all ignore and
// which a linker leaves zero. It lies in the headers, so the loaded program
// reads it from its own image; a signature made afterwards covers it.
// Layout, integers little-endian:
//
//   offset 0x28  4 bytes   signature "SFXM"
//   offset 0x2C  2 bytes   version, 1
//   offset 0x2E  2 bytes   the resources carried: one bit each, as below
//   offset 0x30  12 bytes  0 (reserved)
//
//   bit 0  TFORM1        the status window
//   bit 1  TFRMFILES     the payload
//   bit 2  TFRMFILESCRC  the checksum record (payload/checksums.h)
//   bit 3  NAMECODEPAGE  the code page of the names (payload/codepage_record.h)
//   bit 4  TFRMFILESRUN  the launch options (payload/launch_record.h)
//   bit 5  TFRMFILESZSTD the payload as one zstd stream (payload/zstd_payload.h)
//
// A record added later joins as one more entry of kMarkedResources with the
// next bit; a reader ignores bits it does not know. The tool writes the mark
// whenever it writes an installer that carries a checksum record, with the
// bits of the resources it then holds, and clears a mark of ours otherwise.
//
// Example: an installer of Windows-1252 names (no NAMECODEPAGE) holds at 0x28
//   53 46 58 4D  01 00  07 00  00 00 00 00 00 00 00 00 00 00 00 00
//
// Policy (the installer and `sfxpack verify` alike): with a mark, each
// resource it names must be there, with its data inside the image; one that
// is not is damage (the damaged box, exit code 1, no Setup.exe). Without a
// mark (other bytes there: an installer made by hand, by an older sfxpack,
// or written without a checksum record) every resource is looked up as
// before and its absence is what it always was. A mark of another version
// counts as no mark. Damage to the mark itself clears it (the resources are
// then still found and checked) or names one more resource (which is
// damage). Like the CRC, it catches damage, not tampering.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace sfx {

struct MarkedResource {
  uint16_t bit;
  const char* name;  // RCDATA
};

inline constexpr MarkedResource kMarkedResources[] = {
    {1u << 0, "TFORM1"},         // the status window
    {1u << 1, "TFRMFILES"},      // the payload
    {1u << 2, "TFRMFILESCRC"},   // the checksum record
    {1u << 3, "NAMECODEPAGE"},   // the code page of the names
    {1u << 4, "TFRMFILESRUN"},   // the launch options
    {1u << 5, "TFRMFILESZSTD"},  // the payload as one zstd stream
};

inline constexpr uint32_t kRecordsMarkOffset = 0x28;
inline constexpr uint32_t kRecordsMarkSize = 20;
using RecordsMark = std::array<uint8_t, kRecordsMarkSize>;

RecordsMark EncodeRecordsMark(uint16_t resources);
// The resource bits of a mark; nullopt when the bytes are no mark of version 1.
std::optional<uint16_t> DecodeRecordsMark(std::span<const uint8_t> bytes);

}  // namespace sfx

// An installer as sfxpack reads it, from its file once: the PE image, the
// payload and status window it carries, and the records beside the payload,
// each decoded when first asked for (a damaged record fails only the command
// that needs it). A file that is no executable (one written by `payload` or
// `form`) is taken as a bare component stream, which has no records.
//
// A record is one RCDATA resource whose layout its header in payload/ owns;
// adding one is an accessor here, decoding RecordBytes(its name).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "payload/checksums.h"
#include "payload/launch_record.h"
#include "payload/zstd_payload.h"
#include "tools/pe/pe_image.h"

namespace sfx {

class Exception;

inline constexpr char kPayloadResource[] = "TFRMFILES";
inline constexpr char kFormResource[] = "TFORM1";

// What a 32-bit installer can carry: its payload is mapped with the program,
// and while a file is extracted its whole stored value is held in memory too.
inline constexpr int64_t kMaxCarriedFile = int64_t(512) << 20;
inline constexpr int64_t kMaxPayload = int64_t(1) << 30;

// Names longer than this get a warning: Windows paths hold 259 characters,
// and a temporary folder such as C:\Users\<a name of 20>\AppData\Local\Temp
// takes 48 of them and the "\" one more; 210 would be the most that then
// fits, 200 leaves room for a longer user name.
inline constexpr size_t kLongNameWarning = 200;

// Fails (Exception naming --codepage) unless names can be packed in codePage.
void CheckNameCodePage(uint32_t codePage);

class Installer {
 public:
  enum class Kind {
    kImageOrStream,  // an executable, or else a bare component stream
    kImage,          // an executable only
  };
  // Reads path ("-" for standard input). Fails with "PATH: reason" when it
  // is an executable that does not parse, or no executable where kImage.
  explicit Installer(std::string path, Kind kind = Kind::kImageOrStream);

  const std::string& Path() const { return path_; }
  bool IsImage() const { return image_.has_value(); }
  // Only where IsImage().
  const pe::PeImage& Image() const { return *image_; }
  pe::PeImage& Image() { return *image_; }

  // The data resource `name` (TFRMFILES by default), or all of a bare
  // stream. Fails ("PATH: reason") when the image has none.
  std::span<const uint8_t> Stream(std::string_view name = kPayloadResource) const;
  std::span<const uint8_t> Payload() const { return Stream(); }
  // The status window (TFORM1); empty when there is none.
  std::span<const uint8_t> Form() const;

  // The code page of the payload's names: its record's (NAMECODEPAGE);
  // where there is none, `asked` or else Windows-1252. Fails when `asked`
  // is no name code page, or the record is damaged or names another.
  uint32_t NameCodePage(uint32_t asked) const;
  // The checksum record (TFRMFILESCRC), when there is one. Fails when it is
  // damaged, or when a resource the installer's records mark names is
  // missing (payload/records_mark.h).
  const std::optional<ChecksumRecord>& Checksums() const;
  // The launch record (TFRMFILESRUN), when there is one. Fails when it is damaged.
  const std::optional<LaunchRecord>& Launch() const;
  // The zstd record (TFRMFILESZSTD), when its compressed files are one zstd
  // stream. Fails when it is damaged.
  std::optional<ZstdRecord> Zstd() const;

 private:
  // The bytes of record `name`; nullopt when there is none (always for a
  // bare stream). Fails as Stream.
  std::optional<std::span<const uint8_t>> RecordBytes(std::string_view name) const;
  // Exception e as a failure of this file: "PATH: message".
  [[noreturn]] void Fail(const Exception& e) const;

  std::string path_;
  std::vector<uint8_t> stream_;  // a bare stream's bytes (an image holds its own)
  std::optional<pe::PeImage> image_;
  mutable std::optional<std::optional<ChecksumRecord>> checksums_;
  mutable std::optional<std::optional<LaunchRecord>> launch_;
};

}  // namespace sfx

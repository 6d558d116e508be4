// An installer read once, its records decoded when asked for.
#include "tools/sfxpack/read/installer.h"

#include "payload/codepage_record.h"
#include "platform/exceptions.h"
#include "tools/sfxpack/read/checksum_record.h"
#include "tools/sfxpack/tool_io.h"

namespace sfx {

void CheckNameCodePage(uint32_t codePage) {
  if (!IsNameCodePage(codePage))
    throw Exception("--codepage " + std::to_string(codePage) +
                    ": names can be packed in code page 874, 1250 to 1258, 932, 936, 949, 950 or 65001 (UTF-8) "
                    "(Windows-1252 by default)");
}

Installer::Installer(std::string path, Kind kind) : path_(std::move(path)) {
  std::vector<uint8_t> bytes = ReadWholeFile(path_);
  // The first two bytes decide: without MZ the file is kept as a plain stream, but only if the
  // caller allows one. Otherwise it goes to the image reader, whose error then gets the path in
  // front.
  const bool image = bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z';
  if (!image && kind == Kind::kImageOrStream) {
    stream_ = std::move(bytes);
    return;
  }
  try {
    image_.emplace(std::move(bytes));
  } catch (const Exception& e) {
    Fail(e);
  }
}

void Installer::Fail(const Exception& e) const { throw Exception(path_ + ": " + e.Message()); }

std::span<const uint8_t> Installer::Stream(std::string_view name) const {
  // A plain stream has no resources, so name is ignored and the whole file is returned, valid
  // while this object lives.
  if (!image_) return stream_;
  try {
    return image_->RcDataBytes(name);
  } catch (const Exception& e) {
    Fail(e);
  }
}

std::span<const uint8_t> Installer::Form() const {
  // Empty both for a plain stream and for an image without the resource.
  return RecordBytes(kFormResource).value_or(std::span<const uint8_t>{});
}

std::optional<std::span<const uint8_t>> Installer::RecordBytes(std::string_view name) const {
  // A plain stream thus looks to the callers below like an installer without records.
  if (!image_) return std::nullopt;
  try {
    return image_->FindRcDataBytes(name);
  } catch (const Exception& e) {
    Fail(e);
  }
}

uint32_t Installer::NameCodePage(uint32_t asked) const {
  // An unusable number is refused before the record is looked at. After that the record decides,
  // and asked may only agree with it: 0 with 1251 recorded gives 1251, 1252 with 1251 recorded
  // throws, and 0 without a record gives the default.
  if (asked) CheckNameCodePage(asked);
  const auto record = RecordBytes(kCodePageResource);
  if (!record) return asked ? asked : kDefaultCodePage;
  try {
    const uint32_t recorded = DecodeCodePageRecord(*record);
    if (asked && asked != recorded)
      throw Exception("its names are in " + CodePageName(recorded) + " (its " + kCodePageResource +
                      " record says so), not in " + CodePageName(asked) + " as --codepage says");
    return recorded;
  } catch (const Exception& e) {
    Fail(e);
  }
}

const std::optional<ChecksumRecord>& Installer::Checksums() const {
  // The outer optional tells whether the record was decoded, the inner one whether there is a
  // record, so its absence is remembered too. After an error the outer one stays empty and the
  // next call tries again.
  if (!checksums_) {
    const auto record = RecordBytes(kChecksumResource);
    try {
      if (image_) {
        // Checked before parsing, since a lost record would otherwise pass for one never written.
        const std::string missing = MissingMarkedResource(*image_);
        if (!missing.empty())
          throw Exception("damaged: resource " + missing + ", which its mark says it carries, is not found");
      }
      checksums_.emplace(record ? std::optional(ChecksumRecord::Parse(record->data(), record->size())) : std::nullopt);
    } catch (const Exception& e) {
      Fail(e);
    }
  }
  return *checksums_;
}

const std::optional<LaunchRecord>& Installer::Launch() const {
  // Kept in two levels as in Checksums().
  if (!launch_) {
    const auto record = RecordBytes(kLaunchResource);
    try {
      launch_.emplace(record ? std::optional(LaunchRecord::Parse(record->data(), record->size())) : std::nullopt);
    } catch (const Exception& e) {
      Fail(e);
    }
  }
  return *launch_;
}

std::optional<ZstdRecord> Installer::Zstd() const {
  // Not kept: each call finds and parses the record again.
  const auto record = RecordBytes(kZstdResource);
  if (!record) return std::nullopt;
  try {
    return ZstdRecord::Parse(*record);
  } catch (const Exception& e) {
    Fail(e);
  }
}

}  // namespace sfx

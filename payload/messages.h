// Texts of the payload: the file source's boxes and messages.
#pragma once

namespace sfx::msg {

inline constexpr const char kCannotStoreFile[] = "%s cannot store file: %s (file is missing)";
inline constexpr const char kFileTooLarge[] = "The file %s is too large to carry (2 GB or more)";
inline constexpr const char kUnsafeExtractedName[] =
    "The file name \"%s\" is not a plain file name in the temporary folder";
inline constexpr const char kPathTooLong[] = "The path \"%s\" is longer than the 259 characters Windows allows";

inline constexpr const char kChecksumRecordDamaged[] = "The checksum record is damaged";
inline constexpr const char kLaunchRecordDamaged[] = "The launch record is damaged";
inline constexpr const char kZstdRecordDamaged[] = "The zstd record is damaged";
inline constexpr const char kFileDamaged[] = "The file \"%s\" is not as it was packed";
inline constexpr const char kResourcesOutside[] = "The program's resources lie outside it";
inline constexpr const char kMarkedResourceMissing[] = "Resource %s, which the program carries, is not found";
inline constexpr const char kFormDamaged[] = "The status window (TFORM1) does not match its checksum record";

}  // namespace sfx::msg

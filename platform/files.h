// File helpers of the framework: exists, delete, create-or-truncate, name and folder parts.
#pragma once

#include <string>

namespace sfx {

// True when a file, not a folder, exists at path.
bool FileExists(const std::string& path);
// DeleteFileA; true on success.
bool DeleteFile(const std::string& path);
// Creates the file, or truncates it where it exists (CREATE_ALWAYS, read and
// write access, no sharing), and closes it at once. True on success.
bool FileCreateTruncate(const std::string& path);
// The characters after the last "\" or ":" (all of path when it holds
// neither), at most 255 of them.
std::string ExtractFileName(const std::string& path);
// path up to and including its last "\" or ":" (empty when it holds neither).
std::string ExtractFilePath(const std::string& path);

// The temporary folder as GetTempPathA gives it (buffer of 260), with one
// trailing "\" cut off. Fails with Exception "Cannot find the temporary
// folder" when the call fails or the path does not fit 259 characters.
std::string TempFolder();

}  // namespace sfx

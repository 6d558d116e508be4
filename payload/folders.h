// The folders of a carried path: made inside the folder the files are
// written into, as the stub reaches the files (stream order), and noted in
// CreatedPaths (payload/created.h), so that a clean-up removes what this run
// made and nothing that was there before.
#pragma once

#include <cstdint>
#include <string>

namespace sfx {

// Makes each folder of path ("a" and "a\b" of "a\b\c.txt") inside folder
// where it is missing. path has passed the carried-path rule (names.h) in
// codePage, so every folder made lies inside folder. A folder that cannot be
// made is not reported here: the open of the file inside it fails and says so.
// The folders of the file before are taken to be there (the files of a
// folder follow each other) and cost no call.
void MakeFoldersOf(const std::string& folder, const std::string& path, uint32_t codePage);

// Forgets which folders are there: the payload form does, when made, so that
// a program that writes more than one payload (the tool, the tests) asks again.
void ForgetKnownFolders();

}  // namespace sfx

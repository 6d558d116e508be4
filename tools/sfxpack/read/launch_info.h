// The launch record beside an installer's payload, as the read commands
// show and check it (layout: payload/launch_record.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "payload/launch_record.h"
#include "tools/sfxpack/read/inspect.h"

namespace sfx {
namespace pe {
class PeImage;
}

// The record of an executable, when it has one. Fails (Exception "The
// launch record is damaged") when it does not read.
std::optional<LaunchRecord> LaunchRecordOf(const pe::PeImage& image);

// The program an installer starts (the record's, else Setup.exe), as the
// payload's bytes: what every check of "the program to run" asks about.
std::string ProgramToRun(const std::optional<LaunchRecord>& record);

// How the installer hands over, in one line of UTF-8 for list and verify:
//   starts Setup.exe /S in a private folder, waits for it and ends with its
//   exit code, then removes what it extracted; no window; as administrator
// An installer without a record: "starts Setup.exe in the temporary folder".
std::string LaunchLine(const std::optional<LaunchRecord>& record, uint32_t codePage);

// The record as JSON members to append to list --json's object:
// `, "launch": {"program": ..., "arguments": ..., "startsWith": "program" |
// "msiexec" | "cmd" | "shell", "privateFolder": ..., "passArgs": ...,
// "wait": ..., "cleanup": ..., "silent": ..., "admin": ...}`; an installer
// without a record gets the defaults.
std::string LaunchJson(const std::optional<LaunchRecord>& record, uint32_t codePage);

// The record as key = value lines (UTF-8), for dump.
std::string LaunchText(const LaunchRecord& record, uint32_t codePage);

// Whether the program to run is among the carried files (by the carried-
// name comparison of Windows: case does not count).
bool CarriesProgram(const std::vector<CarriedFile>& files, const std::optional<LaunchRecord>& record,
                    uint32_t codePage);

}  // namespace sfx

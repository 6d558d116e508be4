// Reading a payload as the installer reads it, without writing files: what
// each file source carries, and whether every file would extract.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sfx {

class TStream;

struct CarriedFile {
  std::string name;           // FileSource1, ...
  std::string fileName;       // the stored FileName ("" when none was stored), as the payload's bytes
  std::string extractedName;  // the name in the temporary folder, as the payload's bytes
  bool compressed = false;
  const char* method = "raw";  // "raw", "lzrw1kh" (PMCS10) or "zstd" (a piece of the payload's zstd stream)
  int64_t storedSize = 0;     // bytes of FileData
  int64_t size = 0;           // bytes of the file
  uint32_t crc = 0;           // CRC-32 of the file's bytes
  std::vector<uint8_t> head;  // the program to run's first bytes (up to pe::kProgramHeadSize); empty for others
};

// Reads the whole payload stream through the reader and the file sources'
// own properties, expanding every file in memory, with the status window's
// Form1 present as in the installer. Names are checked by the carried-path
// rule in codePage, the one the installer's machine reads them in. Fails
// with the error the installer would show for the same payload (e.g. "Error
// reading FileSource3.FileData: Stream read error"). With refusals given, a
// name the rule refuses is told there in those words instead, and the
// reading goes on: every such name of the payload is found in one run.
// The head of the file (or files) extracted as programName (ASCII, compared
// ignoring case) is kept, for a look at what the installer would start.
// A zstd payload is read while its TZstdPayload lives.
std::vector<CarriedFile> InspectPayload(TStream& payload, uint32_t codePage,
                                        std::vector<std::string>* refusals = nullptr,
                                        const std::string& programName = "Setup.exe");

// A payload's name (bytes in codePage) as this program's text, UTF-8 on
// every system (sfxpack.exe too, see wmain_win32.cpp). A byte the code page
// leaves undefined stands for the character of the same number, as the
// Windows tables of Windows-1252 take it.
std::string Utf8Name(const std::string& bytes, uint32_t codePage);

// A form named Form1 for as long as it lives: the installer reads its payload
// while its status window has that name, and the reader's choice of a name
// for a payload root of the same name depends on it.
class StatusFormStandIn {
 public:
  StatusFormStandIn();
  ~StatusFormStandIn();
  StatusFormStandIn(const StatusFormStandIn&) = delete;
  StatusFormStandIn& operator=(const StatusFormStandIn&) = delete;

 private:
  class TForm* form_;
};

// What the installer does after the extraction, as far as a payload decides
// it, each a line: two files whose paths are equal where case does not count
// (the later would replace the earlier), a file whose path is a folder of
// another's (the later cannot be written), no file extracted as the program
// to run (payload bytes; Setup.exe unless the installer's launch record names
// another), with the installer's own words for it.
std::vector<std::string> InstallProblems(const std::vector<CarriedFile>& files, uint32_t codePage,
                                         const std::string& program = "Setup.exe");

}  // namespace sfx

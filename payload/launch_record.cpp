// The launch record: its bytes, its reading, and the start kinds.
#include "payload/launch_record.h"

#include <cstring>

#include "payload/checksums.h"
#include "payload/messages.h"
#include "platform/exceptions.h"
#include "platform/little_endian.h"
#include "platform/os.h"

namespace sfx {
namespace {

constexpr char kSignature[4] = {'S', 'F', 'X', 'R'};
constexpr uint16_t kVersion = 1;
constexpr size_t kHeaderSize = 12;
constexpr size_t kMaxProgramName = 255;

[[noreturn]] void Damaged() { throw EReadError(msg::kLaunchRecordDamaged); }

bool EndsWith(const std::string& text, const char* end) {
  const size_t n = std::strlen(end);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = text[text.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != end[i]) return false;
  }
  return true;
}

}  // namespace

StartKind StartKindOf(const std::string& program) {
  if (EndsWith(program, ".exe")) return StartKind::Program;
  if (EndsWith(program, ".msi")) return StartKind::Msi;
  if (EndsWith(program, ".cmd") || EndsWith(program, ".bat")) return StartKind::Batch;
  return StartKind::Shell;
}

std::vector<uint8_t> LaunchRecord::Bytes() const {
  std::vector<uint8_t> out(kHeaderSize + program.size() + arguments.size() + 4);
  uint8_t* p = out.data();
  std::memcpy(p, kSignature, 4);
  WriteLE16(p + 4, kVersion);
  WriteLE16(p + 6, flags);
  WriteLE16(p + 8, uint16_t(program.size()));
  WriteLE16(p + 10, uint16_t(arguments.size()));
  std::memcpy(p + kHeaderSize, program.data(), program.size());
  std::memcpy(p + kHeaderSize + program.size(), arguments.data(), arguments.size());
  WriteLE32(p + out.size() - 4, Crc32(out.data(), out.size() - 4));
  return out;
}

LaunchRecord LaunchRecord::Parse(const uint8_t* data, size_t size) {
  if (size < kHeaderSize + 4 || std::memcmp(data, kSignature, 4) != 0 || ReadLE16(data + 4) != kVersion) Damaged();
  const uint16_t flags = ReadLE16(data + 6);
  const size_t nameSize = ReadLE16(data + 8), argsSize = ReadLE16(data + 10);
  if ((flags & ~kLaunchFlagsKnown) != 0 || ((flags & kLaunchCleanup) && !(flags & kLaunchWait))) Damaged();
  if (nameSize == 0 || nameSize > kMaxProgramName || argsSize > kMaxLaunchArguments) Damaged();
  if (size != kHeaderSize + nameSize + argsSize + 4) Damaged();
  if (Crc32(data, size - 4) != ReadLE32(data + size - 4)) Damaged();
  LaunchRecord record;
  record.flags = flags;
  record.program.assign(reinterpret_cast<const char*>(data + kHeaderSize), nameSize);
  record.arguments.assign(reinterpret_cast<const char*>(data + kHeaderSize + nameSize), argsSize);
  if (record.program.find('\0') != std::string::npos || record.arguments.find('\0') != std::string::npos) Damaged();
  return record;
}

std::optional<LaunchRecord> LaunchRecord::ForThisProgram() {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  if (!os::FindRcData(kLaunchResource, &data, &size)) return std::nullopt;
  return Parse(data, size);
}

std::string ArgumentsAfterProgramName(const std::string& commandLine) {
  size_t at = 0;
  if (!commandLine.empty() && commandLine[0] == '"') {
    at = commandLine.find('"', 1);
    at = at == std::string::npos ? commandLine.size() : at + 1;
  } else {
    while (at < commandLine.size() && commandLine[at] != ' ' && commandLine[at] != '\t') ++at;
  }
  while (at < commandLine.size() && (commandLine[at] == ' ' || commandLine[at] == '\t')) ++at;
  return commandLine.substr(at);
}

}  // namespace sfx

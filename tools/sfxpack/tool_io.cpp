// The tool's own files and texts.
#include "tools/sfxpack/tool_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/exceptions.h"
#include "tools/sfxpack/std_streams.h"

namespace sfx {
namespace {

// Prints messages according to one verbosity shared by the whole process, moves whole files in and
// out of memory, and formats text for people and for JSON. Warnings go to stderr and other
// messages to stdout. Writing goes through TOutputFile, with Commit called only after the last
// byte was accepted.
Verbosity verbosity = Verbosity::kNormal;

void Line(std::FILE* to, const std::string& text) {
  const std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), to);
}

}  // namespace

void SetVerbosity(Verbosity v) { verbosity = v; }
Verbosity CurrentVerbosity() { return verbosity; }

void Warn(const std::string& text) {
  if (verbosity != Verbosity::kQuiet) Line(stderr, "sfxpack: warning: " + text);
}
void Complain(const std::string& text) { Line(stderr, "sfxpack: " + text); }
void FailWithAll(const std::vector<std::string>& problems, const std::string& what) {
  if (problems.empty()) return;
  if (problems.size() == 1) throw Exception(problems[0]);
  for (const std::string& problem : problems) Complain(problem);
  throw Exception(std::to_string(problems.size()) + " " + what);
}
void Say(const std::string& text) {
  if (verbosity != Verbosity::kQuiet) Line(stdout, text);
}
void Detail(const std::string& text) {
  if (verbosity == Verbosity::kVerbose) Line(stdout, text);
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  if (path == "-") {
    const auto in = TStdioStream::StandardInput();
    std::vector<uint8_t> bytes;
    uint8_t piece[65536];
    for (int32_t n; (n = in->Read(piece, sizeof piece)) > 0;) bytes.insert(bytes.end(), piece, piece + n);
    if (in->Failed()) throw Exception("cannot read standard input: " + in->Reason());
    return bytes;
  }
  CheckPlainInput(path);
  std::ifstream in(PathOf(path), std::ios::binary);
  if (!in) throw Exception("cannot open " + path + ": " + std::strerror(errno));
  // A pipe (such as <(...)) or a device has no size to ask: it is read until it ends.
  std::error_code error;
  const std::uintmax_t length = std::filesystem::is_regular_file(PathOf(path), error)
                                    ? std::filesystem::file_size(PathOf(path), error)
                                    : std::uintmax_t(-1);
  if (error || length == std::uintmax_t(-1)) {
    std::vector<uint8_t> bytes;
    char piece[65536];
    while (in.read(piece, sizeof piece) || in.gcount() > 0) bytes.insert(bytes.end(), piece, piece + in.gcount());
    if (in.bad()) throw Exception("cannot read " + path);
    return bytes;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())))
    throw Exception("cannot read " + path);
  return bytes;
}

void WriteWholeFile(const std::string& path, std::span<const uint8_t> data) {
  TOutputFile out(path);
  // When this throws, Commit is skipped and the destructor of out removes any part file.
  WriteAll(out, data);
  out.Commit();
}

void WriteAll(TOutputFile& out, std::span<const uint8_t> data) {
  for (size_t done = 0; done < data.size();) {
    // Write takes a 32-bit count, so data goes out in pieces of at most 1 GiB: 2.5 GiB becomes 1,
    // 1 and 0.5.
    const int32_t piece = int32_t(std::min<size_t>(data.size() - done, size_t(1) << 30));
    if (out.Stream().Write(data.data() + done, piece) != piece)
      throw Exception("cannot write " + out.Name() + (out.Stream().Failed() ? ": " + out.Stream().Reason() : ""));
    done += size_t(piece);
  }
}

std::string PadRight(const std::string& text, size_t width) {
  size_t characters = 0;
  // UTF-8 continuation bytes, 10xxxxxx in binary, are not counted: a two-byte "é" is one character
  // and gets two spaces at width 3.
  for (const char c : text) characters += (uint8_t(c) & 0xC0) != 0x80;
  return characters >= width ? text : text + std::string(width - characters, ' ');
}

std::string Counted(int64_t n, const std::string& noun) { return Grouped(n) + " " + noun + (n == 1 ? "" : "s"); }

std::string Grouped(int64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // Looks at how many digits are left: 1234567 gets commas at i = 1 and i = 4, with 6 and 3
    // left. Testing i first keeps 123456 from starting with one.
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string Percent(int64_t part, int64_t whole) {
  char text[16];
  // A whole of 0 gives 100.0% instead of a division by zero.
  std::snprintf(text, sizeof text, "%.1f%%", whole ? 100.0 * double(part) / double(whole) : 100.0);
  return text;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    // Unsigned, so that UTF-8 bytes from 0x80 up do not fall below 0x20 where char is signed; they
    // are copied unchanged.
    const auto c = uint8_t(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

}  // namespace sfx

// The tool's own files and texts.
#include "tools/sfxpack/tool_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/exceptions.h"
#include "tools/sfxpack/std_streams.h"

namespace sfx {

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  if (path == "-") {
    const auto in = TStdioStream::StandardInput();
    std::vector<uint8_t> bytes;
    uint8_t piece[65536];
    for (int32_t n; (n = in->Read(piece, sizeof piece)) > 0;) bytes.insert(bytes.end(), piece, piece + n);
    if (in->Failed()) throw Exception("cannot read standard input: " + in->Reason());
    return bytes;
  }
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw Exception("cannot open " + path + ": " + std::strerror(errno));
  std::vector<uint8_t> bytes(size_t(in.tellg()));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())))
    throw Exception("cannot read " + path);
  return bytes;
}

void WriteWholeFile(const std::string& path, std::span<const uint8_t> data) {
  TOutputFile out(path);
  WriteAll(out, data);
  out.Commit();
}

void WriteAll(TOutputFile& out, std::span<const uint8_t> data) {
  for (size_t done = 0; done < data.size();) {
    const int32_t piece = int32_t(std::min<size_t>(data.size() - done, size_t(1) << 30));
    if (out.Stream().Write(data.data() + done, piece) != piece)
      throw Exception("cannot write " + out.Name() + (out.Stream().Failed() ? ": " + out.Stream().Reason() : ""));
    done += size_t(piece);
  }
}

std::string Grouped(int64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string Percent(int64_t part, int64_t whole) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f%%", whole ? 100.0 * double(part) / double(whole) : 100.0);
  return text;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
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

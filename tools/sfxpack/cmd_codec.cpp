// compress and expand over memory streams: the stream's total is written back
// after the chunks, so the output is assembled before it is written.
#include "tools/sfxpack/cmd_codec.h"

#include "compression/compress_stream.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "tools/sfxpack/commands.h"

namespace sfx {
namespace {

void Load(TMemoryStream& stream, const std::string& path) {
  const std::vector<uint8_t> bytes = ReadWholeFile(path);
  if (bytes.size() > size_t(INT32_MAX)) throw Exception(path + ": too large (2 GB or more)");
  stream.WriteBuffer(bytes.data(), int32_t(bytes.size()));
  stream.SetPosition(0);
}

}  // namespace

int RunCompress(const std::string& in, const std::string& out) {
  TMemoryStream source, dest;
  Load(source, in);
  TCompressStream().CompressData(source, dest, int32_t(source.DataSize()));
  WriteWholeFile(out, {dest.Memory(), size_t(dest.DataSize())});
  return 0;
}

int RunExpand(const std::string& in, const std::string& out) {
  TMemoryStream source, dest;
  Load(source, in);
  try {
    TCompressStream().DecompressData(source, dest);
  } catch (const Exception& e) {
    throw Exception((in == "-" ? std::string("standard input") : in) + ": " + e.Message());
  }
  WriteWholeFile(out, {dest.Memory(), size_t(dest.DataSize())});
  return 0;
}

}  // namespace sfx

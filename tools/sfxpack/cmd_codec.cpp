// compress and expand: TCompressStream between files, pipes and standard streams.
#include "tools/sfxpack/cmd_codec.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "compression/compress_stream.h"
#include "compression/lzrw1kh.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "tools/sfxpack/std_streams.h"

namespace sfx {
namespace {

std::unique_ptr<TStdioStream> OpenInput(const std::string& path) {
  return path == "-" ? TStdioStream::StandardInput() : TStdioStream::OpenRead(path);
}

// Runs one operation of TCompressStream, naming in its errors the file that
// caused them: a failed write names dest, a failed read the source, and a
// refusal of the data the source.
template <typename Operation>
void Run(TStdioStream& source, TStream& dest, const std::string& destName, Operation operation) {
  try {
    operation();
  } catch (const EWriteError&) {
    const auto* file = dynamic_cast<const TStdioStream*>(&dest);
    throw Exception("cannot write " + destName + (file && file->Failed() ? ": " + file->Reason() : ""));
  } catch (const Exception& e) {
    if (source.Failed()) throw Exception("cannot read " + source.Name() + ": " + source.Reason());
    throw Exception(source.Name() + ": " + e.Message());
  }
  if (source.Failed()) throw Exception("cannot read " + source.Name() + ": " + source.Reason());
}

void Compress(TStdioStream& source, TStream& dest, const std::string& destName) {
  // A file says how long it is; a pipe is read until it ends, and must end
  // within the format's 2 GB.
  int32_t count = INT32_MAX;
  if (const int64_t size = source.Size(); size >= 0) {
    if (size > INT32_MAX) throw Exception(source.Name() + ": too large: the compressed stream holds less than 2 GB");
    count = int32_t(size);
  }
  Run(source, dest, destName, [&] { TCompressStream().CompressData(source, dest, count); });
  uint8_t more;
  if (count == INT32_MAX && source.Read(&more, 1) > 0)
    throw Exception(source.Name() + ": too large: the compressed stream holds less than 2 GB");
}

}  // namespace

int RunCompress(const std::string& in, const std::string& out) {
  if (MatchHashTable == nullptr) AllocateMatchTable();
  const auto source = OpenInput(in);
  TOutputFile dest(out);
  if (dest.Seekable()) {
    Compress(*source, dest.Stream(), dest.Name());
  } else {
    // The total is written back after the chunks: assemble the stream first.
    TMemoryStream packed;
    Compress(*source, packed, dest.Name());
    if (dest.Stream().Write(packed.Memory(), packed.DataSize()) != packed.DataSize())
      throw Exception("cannot write " + dest.Name() + ": " + dest.Stream().Reason());
  }
  dest.Commit();
  return 0;
}

int RunExpand(const std::string& in, const std::string& out) {
  const auto source = OpenInput(in);
  TOutputFile dest(out);
  Run(*source, dest.Stream(), dest.Name(), [&] { TCompressStream().DecompressData(*source, dest.Stream()); });
  dest.Commit();
  return 0;
}

}  // namespace sfx

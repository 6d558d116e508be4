// The authoring path: a payload form in design mode, its file sources, the writer.
//
// With more than one job, the compressed files are compressed before the
// form is written, block by block on all cores, each worker with a match
// table of its own; the file sources then store those bytes. Every block is
// coded on its own and a file delivers full pieces, so the result is the
// same, byte for byte, as the file source's own streaming compression.
#include "tools/sfxpack/payload_build.h"

#include "tools/sfxpack/commands.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <unistd.h>

#include "compression/lzrw1kh.h"
#include "payload/filesrc.h"
#include "payload/frmfiles.h"
#include "platform/exceptions.h"
#include "platform/filer.h"
#include "platform/files.h"
#include "platform/streams.h"

namespace sfx {
namespace {

extern const ClassInfo kPackSourceClass;

// A file source that stores bytes compressed beforehand when it has them.
class TPackSource : public TFileSource {
 public:
  explicit TPackSource(TComponent* owner) : TFileSource(owner) {}
  const ClassInfo& Class() const override { return kPackSourceClass; }
  void StoreFileData(TStream& stream) override {
    if (!compressed.empty()) {
      stream.WriteBuffer(compressed.data(), int32_t(compressed.size()));
      return;
    }
    TFileSource::StoreFileData(stream);
  }
  std::vector<uint8_t> compressed;
};

// Named as the class it stands in for: the stream says "TFileSource".
const ClassInfo kPackSourceClass{.name = "TFileSource", .parent = &TFileSource::classInfo};

struct Block {
  const uint8_t* data;
  uint16_t size;
  std::vector<uint8_t> encoded;
};

// The compressed stream of each file, made on `jobs` threads.
std::vector<std::vector<uint8_t>> CompressAll(const std::vector<std::string>& paths, int jobs, bool progress) {
  std::vector<std::vector<uint8_t>> contents;
  std::vector<std::vector<Block>> blocks(paths.size());
  int64_t totalBytes = 0;
  for (size_t f = 0; f < paths.size(); ++f) {
    contents.push_back(ReadWholeFile(paths[f]));
    const std::vector<uint8_t>& bytes = contents.back();
    for (size_t at = 0; at < bytes.size(); at += BlockBufferSize)
      blocks[f].push_back({bytes.data() + at, uint16_t(std::min<size_t>(BlockBufferSize, bytes.size() - at)), {}});
    totalBytes += int64_t(bytes.size());
  }
  std::vector<Block*> queue;
  for (auto& file : blocks)
    for (Block& block : file) queue.push_back(&block);

  std::atomic<size_t> next{0};
  std::atomic<int64_t> done{0};
  auto work = [&] {
    std::unique_ptr<int16_t[]> table(new int16_t[MatchHashTableEntries]);
    std::vector<uint8_t> out(BlockBufferSize + CompressSlack);
    for (size_t i; (i = next++) < queue.size();) {
      Block& block = *queue[i];
      const uint16_t length = CompressBlock(block.data, out.data(), block.size, table.get());
      block.encoded.assign(out.begin(), out.begin() + length);
      done += block.size;
    }
  };
  std::vector<std::thread> workers;
  for (int j = 1; j < jobs; ++j) workers.emplace_back(work);
  if (progress) {
    const auto start = std::chrono::steady_clock::now();
    std::thread meter([&] {
      while (next < queue.size() || done < totalBytes) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "\rsfxpack: compressing %zu files: %6.1f of %.1f MB, %.0f MB/s   ", paths.size(),
                     double(done) / 1e6, double(totalBytes) / 1e6, seconds > 0 ? double(done) / 1e6 / seconds : 0.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      std::fprintf(stderr, "\rsfxpack: compressed %zu files, %.1f MB%30s\n", paths.size(), double(totalBytes) / 1e6, "");
    });
    work();
    for (std::thread& w : workers) w.join();
    meter.join();
  } else {
    work();
    for (std::thread& w : workers) w.join();
  }

  // The framing of the compressed stream around the encoded blocks.
  std::vector<std::vector<uint8_t>> streams;
  for (const auto& file : blocks) {
    std::vector<uint8_t> stream{'P', 'M', 'C', 'S', '1', '0', 0, 0, 0, 0};
    uint32_t total = 0;
    for (const Block& block : file) {
      uint8_t length[4];
      WriteLE32(length, uint32_t(block.encoded.size()));
      stream.insert(stream.end(), length, length + 4);
      stream.insert(stream.end(), block.encoded.begin(), block.encoded.end());
      total += uint32_t(block.encoded.size()) + 4;
    }
    WriteLE32(stream.data() + 6, total);
    streams.push_back(std::move(stream));
  }
  return streams;
}

}  // namespace

void WritePayload(const std::vector<PackFile>& files, TStream& output, const PackSettings& settings) {
  const int jobs = settings.jobs > 0 ? settings.jobs : std::max(1, int(std::thread::hardware_concurrency()));
  std::unique_ptr<TFrmFiles> form(new TFrmFiles(nullptr));
  // Design mode first, so that the file sources are created in it and store their files.
  form->SetDesigning(true);
  form->SetName("FrmFiles");
  form->SetBounds(319, 318, 340, 246);
  form->SetCaption("Files");
  std::vector<TPackSource*> sources;
  for (size_t i = 0; i < files.size(); ++i) {
    const PackFile& file = files[i];
    if (!FileExists(file.path)) throw EFOpenError("Cannot open file " + file.path + ": no such file");
    auto* source = new TPackSource(form.get());
    source->SetName("FileSource" + std::to_string(i + 1));
    source->SetCompress(file.compress);
    source->SetFileName(file.path);
    // On this side "/" separates folders too.
    std::string name = file.extractedName;
    if (name.empty()) name = ExtractFileName(file.path.substr(file.path.find_last_of('/') + 1));
    source->SetExtractedFileName(name);
    // Laid out on a grid inside the form, as a designer would place them.
    source->SetDesignPosition(int16_t(8 + (i % 6) * 32), int16_t(8 + (i / 6 % 6) * 32));
    sources.push_back(source);
  }
  if (jobs > 1) {
    std::vector<std::string> paths;
    std::vector<TPackSource*> compressed;
    for (size_t i = 0; i < files.size(); ++i)
      if (files[i].compress) {
        paths.push_back(files[i].path);
        compressed.push_back(sources[i]);
      }
    const bool progress = settings.progress && ::isatty(2);
    std::vector<std::vector<uint8_t>> streams = CompressAll(paths, jobs, progress);
    for (size_t i = 0; i < compressed.size(); ++i) compressed[i]->compressed = std::move(streams[i]);
  }
  WriteComponent(output, form.get());
}

}  // namespace sfx

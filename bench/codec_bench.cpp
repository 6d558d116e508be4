// Benchmark: LZRW1KH against LZ4, zstd, zlib and memcpy, block by block, over the corpus.
//
// Usage: codec_bench CORPUS [benchmark options]   (or SFX_BENCH_CORPUS=CORPUS)
// CORPUS is a folder made by bench/make_corpus: one subfolder per data class.
// Every file is cut into 32783-byte blocks, as the installer's compressed
// stream cuts it, and every codec compresses and expands each block on its
// own. The summary at the end gives MB/s (10^6 bytes of original data per
// second), the compressed size as a share of the original, and each speed
// relative to LZ4 and to memcpy, per class and over the whole corpus (its
// bytes over the summed time of the classes). With repetitions, the best
// repetition counts. "plain" is the straightforward coder of the unit tests.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <lz4hc.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/corpus_files.h"
#include "compression/lzrw1kh.h"
#include "compression/lzrw1kh_levels.h"
#include "tests/support/lzrw1kh_reference.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Also the output capacity handed to every expand call. Block sizes pass through uint16_t casts in
// the LZRW codecs, so this has to stay below 65536.
constexpr size_t kBlock = sfx::BlockBufferSize;

// The blocks are views into the heap buffers of files, so files must not be changed once they are
// cut. Moving a DataClass keeps the views valid because a moved vector keeps its buffer; a copy's
// blocks would still point into the source object.
struct DataClass {
  std::string name;
  std::vector<Bytes> files;
  std::vector<std::pair<const uint8_t*, size_t>> blocks;
  size_t bytes = 0;
};

// A codec seen block by block: compress returns the encoded size, expand the
// expanded size; both write into areas of the sizes the codec asks for.
struct Codec {
  std::string name;
  // A plain function pointer, so only a lambda without captures fits; compress and expand are
  // std::function because some of them carry a level or a coder.
  size_t (*bound)(size_t);
  std::function<size_t(const uint8_t*, size_t, uint8_t*, size_t)> compress;
  std::function<size_t(const uint8_t*, size_t, uint8_t*, size_t)> expand;
};

// Both streams are set up once and only reset for each block, which keeps zlib's allocations out
// of the timed loops. zlib's internal state points back to its z_stream, so an object must stay at
// the address where it was constructed.
struct ZlibState {
  z_stream deflater{};
  z_stream inflater{};
  explicit ZlibState(int level = 1) {
    deflateInit(&deflater, level);
    inflateInit(&inflater);
  }
  ~ZlibState() {
    deflateEnd(&deflater);
    inflateEnd(&inflater);
  }
  // One Z_FINISH call completes the stream only if the output has room for the worst case, which
  // is why the codec's bound is compressBound. The size comes from the room left over: with cap
  // 100 and avail_out 40 afterwards, 60 bytes were written.
  size_t Compress(const uint8_t* s, size_t n, uint8_t* d, size_t cap) {
    deflateReset(&deflater);
    // The cast is for zlib's interface, whose next_in is not const by default; deflate only reads
    // the input.
    deflater.next_in = const_cast<Bytef*>(s);
    deflater.avail_in = uInt(n);
    deflater.next_out = d;
    deflater.avail_out = uInt(cap);
    deflate(&deflater, Z_FINISH);
    return cap - deflater.avail_out;
  }
  // Counts its output as Compress does. An expansion that stops early returns a smaller count,
  // which the size comparison in RegisterBenchmarks catches.
  size_t Expand(const uint8_t* s, size_t n, uint8_t* d, size_t cap) {
    inflateReset(&inflater);
    inflater.next_in = const_cast<Bytef*>(s);
    inflater.avail_in = uInt(n);
    inflater.next_out = d;
    inflater.avail_out = uInt(cap);
    inflate(&inflater, Z_FINISH);
    return cap - inflater.avail_out;
  }
};

// The contexts are static because the returned lambdas use them long after this function has
// returned. All blocks of a codec share one context, so the codecs are meant to run on one thread.
std::vector<Codec> Codecs() {
  static ZSTD_CCtx* cctx = ZSTD_createCCtx();
  static ZSTD_DCtx* dctx = ZSTD_createDCtx();
  static ZlibState zlib;
  static ZlibState zlib9(9);
  // The lambdas hold z by reference, so only an object that outlives the codecs, like the statics
  // above, may be passed.
  auto zlibCodec = [](const char* name, ZlibState& z) {
    return Codec{name, [](size_t n) { return size_t(compressBound(uLong(n))); },
                 [&z](const uint8_t* s, size_t n, uint8_t* d, size_t cap) { return z.Compress(s, n, d, cap); },
                 [&z](const uint8_t* s, size_t n, uint8_t* d, size_t cap) { return z.Expand(s, n, d, cap); }};
  };
  // The higher LZRW1KH levels (sfxpack pack --level N), expanded by the same expander.
  auto level = [](int n) {
    // std::function needs a copyable target, so the coder sits behind a shared_ptr and every copy
    // of the Codec uses the same one. It is built when level(n) is called, outside any timing.
    return [coder = std::make_shared<sfx::TLevelCoder>(n)](const uint8_t* s, size_t size, uint8_t* d, size_t) -> size_t {
      return coder->Compress(s, d, uint16_t(size));
    };
  };
  auto lzrwExpand = [](const uint8_t* s, size_t n, uint8_t* d, size_t) -> size_t {
    return sfx::DecompressBlock(s, d, uint16_t(n));
  };
  // An encoding can be longer than its input: the three bytes "abc" become four. The slack leaves
  // room for that.
  auto lzrwBound = [](size_t n) { return n + sfx::CompressSlack; };
  // The level is captured by value. Negative levels are zstd's faster modes, so "zstd-1" is level
  // -1 and "zstd1" is level 1.
  auto zstd = [](int level) {
    return [level](const uint8_t* s, size_t n, uint8_t* d, size_t cap) {
      return ZSTD_compressCCtx(cctx, d, cap, s, n, level);
    };
  };
  // On an error zstd returns a code that is a huge size_t, which can't equal a block's size, so
  // the round-trip check rejects it.
  auto zstdExpand = [](const uint8_t* s, size_t n, uint8_t* d, size_t cap) {
    return ZSTD_decompressDCtx(dctx, d, cap, s, n);
  };
  // The order here is the row order of the summary. PrintSummary looks up "lz4" and "memcpy" by
  // name as its yardsticks, and ReportRuns splits benchmark names at the last slash, so a codec
  // name must not contain one.
  return {
      {"lzrw1kh", [](size_t n) { return n + sfx::CompressSlack; },
       [](const uint8_t* s, size_t n, uint8_t* d, size_t) -> size_t { return sfx::CompressBlock(s, d, uint16_t(n)); },
       [](const uint8_t* s, size_t n, uint8_t* d, size_t) -> size_t { return sfx::DecompressBlock(s, d, uint16_t(n)); }},
      // The plain step-by-step coder of the unit tests: the same output, for
      // what the fast one gains.
      {"plain", [](size_t n) { return n + sfx::CompressSlack; },
       [](const uint8_t* s, size_t n, uint8_t* d, size_t) -> size_t {
         return sfx::reference::CompressBlock(s, d, uint16_t(n));
       },
       [](const uint8_t* s, size_t n, uint8_t* d, size_t) -> size_t {
         // No block is empty, so the 0 that stands for a refused block always fails the size
         // comparison.
         return sfx::reference::DecompressBlock(s, d, uint16_t(n)).value_or(0);
       }},
      {"lz4", [](size_t n) { return size_t(LZ4_compressBound(int(n))); },
       [](const uint8_t* s, size_t n, uint8_t* d, size_t cap) -> size_t {
         return size_t(LZ4_compress_default(reinterpret_cast<const char*>(s), reinterpret_cast<char*>(d), int(n), int(cap)));
       },
       [](const uint8_t* s, size_t n, uint8_t* d, size_t cap) -> size_t {
         // A negative result, LZ4's sign of malformed input, turns into a huge size_t and so never
         // matches the block's size.
         return size_t(LZ4_decompress_safe(reinterpret_cast<const char*>(s), reinterpret_cast<char*>(d), int(n), int(cap)));
       }},
      {"lz4hc", [](size_t n) { return size_t(LZ4_compressBound(int(n))); },
       [](const uint8_t* s, size_t n, uint8_t* d, size_t cap) -> size_t {
         return size_t(LZ4_compress_HC(reinterpret_cast<const char*>(s), reinterpret_cast<char*>(d), int(n), int(cap),
                                       LZ4HC_CLEVEL_MAX));
       },
       [](const uint8_t* s, size_t n, uint8_t* d, size_t cap) -> size_t {
         return size_t(LZ4_decompress_safe(reinterpret_cast<const char*>(s), reinterpret_cast<char*>(d), int(n), int(cap)));
       }},
      {"lzrw-l2", lzrwBound, level(2), lzrwExpand},
      {"lzrw-l5", lzrwBound, level(5), lzrwExpand},
      {"lzrw-l9", lzrwBound, level(9), lzrwExpand},
      {"zstd-1", [](size_t n) { return ZSTD_compressBound(n); }, zstd(-1), zstdExpand},
      {"zstd1", [](size_t n) { return ZSTD_compressBound(n); }, zstd(1), zstdExpand},
      zlibCodec("zlib1", zlib),
      zlibCodec("zlib9", zlib9),
      {"memcpy", [](size_t n) { return n; },
       [](const uint8_t* s, size_t n, uint8_t* d, size_t) -> size_t { return std::memcpy(d, s, n), n; },
       [](const uint8_t* s, size_t n, uint8_t* d, size_t) -> size_t { return std::memcpy(d, s, n), n; }},
  };
}

std::vector<DataClass> LoadCorpus(const std::filesystem::path& root) {
  std::vector<DataClass> classes;
  for (bench::CorpusClass& read : bench::ReadCorpus(root)) {
    DataClass c;
    c.name = std::move(read.name);
    c.files = std::move(read.files);
    for (const Bytes& file : c.files) {
      // A 70000-byte file gives blocks of 32783, 32783 and 4434 bytes; an empty file gives none.
      for (size_t at = 0; at < file.size(); at += kBlock) c.blocks.emplace_back(file.data() + at, std::min(kBlock, file.size() - at));
      c.bytes += file.size();
    }
    // A class without data is dropped because its ratio would divide by zero.
    if (c.bytes > 0) classes.push_back(std::move(c));
  }
  return classes;
}

// One codec's encoding of one class, made once before timing.
struct Encoded {
  std::vector<Bytes> blocks;
  size_t bytes = 0;
};

// The speeds start at 0 and only grow, so a 0 means that no run has been recorded.
struct Result {
  double compressMBs = 0, expandMBs = 0, ratio = 0;
};
// Filled in two stages: RegisterBenchmarks stores the ratio, and SummaryReporter adds the speeds
// while the benchmarks run. PrintSummary reads both.
std::map<std::string, std::map<std::string, Result>> results;  // class -> codec -> result

// Encodes every block and checks that it expands to the original before registering the timings.
// The registered lambdas run later and keep pointers into classes, so that vector must stay alive
// and unchanged until the benchmarks have finished; codecs are copied.
void RegisterBenchmarks(const std::vector<DataClass>& classes, const std::vector<Codec>& codecs) {
  for (const DataClass& c : classes) {
    for (const Codec& codec : codecs) {
      auto encoded = std::make_shared<Encoded>();
      // The bound for a full block also serves the shorter last block of a file.
      const size_t cap = codec.bound(kBlock);
      Bytes check(kBlock + 64);
      for (const auto& [data, size] : c.blocks) {
        Bytes out(cap);
        // Trimmed to the encoded size, because expand takes the vector's size as its input length.
        out.resize(codec.compress(data, size, out.data(), cap));
        const size_t n = codec.expand(out.data(), out.size(), check.data(), kBlock);
        // The size is compared first, so memcmp runs only when the expander reported the whole
        // block.
        if (n != size || std::memcmp(check.data(), data, size) != 0) {
          std::fprintf(stderr, "codec_bench: %s does not give %s back\n", codec.name.c_str(), c.name.c_str());
          std::exit(1);
        }
        encoded->bytes += out.size();
        encoded->blocks.push_back(std::move(out));
      }
      results[c.name][codec.name].ratio = double(encoded->bytes) / double(c.bytes);
      // Captured by value, this pointer to the vector's element stays usable after the loop has
      // moved on.
      const DataClass* cls = &c;
      // ReportRuns takes this name apart again, so the order direction, class, codec must match
      // there.
      benchmark::RegisterBenchmark(("compress/" + c.name + "/" + codec.name).c_str(),
                                   [cls, codec, cap](benchmark::State& state) {
                                     Bytes out(cap);
                                     for (auto _ : state) {
                                       for (const auto& [data, size] : cls->blocks) {
                                         // The result and the written buffer must both count as
                                         // used, or the optimizer could drop work whose output
                                         // nobody reads.
                                         benchmark::DoNotOptimize(codec.compress(data, size, out.data(), cap));
                                         benchmark::ClobberMemory();
                                       }
                                     }
                                     // One iteration is a pass over the whole class. This call
                                     // creates the bytes_per_second counter that ReportRuns reads.
                                     state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(cls->bytes));
                                   })
          ->Unit(benchmark::kMillisecond);
      // The lambda's share of encoded keeps the encoded blocks alive after this function returns.
      benchmark::RegisterBenchmark(("expand/" + c.name + "/" + codec.name).c_str(),
                                   [cls, codec, encoded](benchmark::State& state) {
                                     Bytes out(kBlock + 64);
                                     for (auto _ : state) {
                                       for (const Bytes& block : encoded->blocks) {
                                         benchmark::DoNotOptimize(codec.expand(block.data(), block.size(), out.data(), kBlock));
                                         benchmark::ClobberMemory();
                                       }
                                     }
                                     // Counts original bytes, not encoded ones, so that a codec's
                                     // ratio does not distort its expansion speed.
                                     state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(cls->bytes));
                                   })
          ->Unit(benchmark::kMillisecond);
    }
  }
}

// Collects the best speed of each benchmark (over repetitions) for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  SummaryReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Aggregates such as mean and median arrive as runs too; only real measurements may compete
      // for the best speed.
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string name = run.run_name.function_name;
      // In "compress/text/lz4" a is 8 and b is 13, which gives "compress", "text" and "lz4".
      const size_t a = name.find('/'), b = name.rfind('/');
      const std::string direction = name.substr(0, a), cls = name.substr(a + 1, b - a - 1), codec = name.substr(b + 1);
      const auto it = run.counters.find("bytes_per_second");
      if (it == run.counters.end()) continue;
      Result& r = results[cls][codec];
      double& speed = direction == "compress" ? r.compressMBs : r.expandMBs;
      speed = std::max(speed, it->second.value / 1e6);
    }
  }
};

void PrintSummary(const std::vector<DataClass>& classes, const std::vector<Codec>& codecs) {
  // The whole corpus: total bytes over the summed time of the classes.
  std::map<std::string, Result> overall;
  size_t corpusBytes = 0;
  for (const DataClass& c : classes) corpusBytes += c.bytes;
  for (const Codec& codec : codecs) {
    double compressSeconds = 0, expandSeconds = 0, encodedBytes = 0;
    for (const DataClass& c : classes) {
      const Result& r = results[c.name][codec.name];
      // Adding times weights each class by how long it takes. With 100 MB at 100 MB/s and 100 MB
      // at 400 MB/s, the total is 200 MB in 1.25 s, or 160 MB/s, not the mean of 250.
      compressSeconds += double(c.bytes) / (r.compressMBs * 1e6);
      expandSeconds += double(c.bytes) / (r.expandMBs * 1e6);
      // Ratio times original size gives back the encoded bytes, so large classes weigh more in the
      // overall ratio.
      encodedBytes += r.ratio * double(c.bytes);
    }
    overall[codec.name] = {double(corpusBytes) / compressSeconds / 1e6, double(corpusBytes) / expandSeconds / 1e6,
                           encodedBytes / double(corpusBytes)};
  }
  auto table = [&](const std::string& title, size_t bytes, std::map<std::string, Result>& row) {
    std::printf("\n%s (%.1f MB)\n", title.c_str(), double(bytes) / 1e6);
    std::printf("  %-8s %10s %10s %7s   %8s %8s   %8s %8s\n", "codec", "comp MB/s", "exp MB/s", "ratio", "comp/lz4",
                "exp/lz4", "comp/mem", "exp/mem");
    // These references survive the row[...] lookups below even if one inserts an entry, since
    // std::map never moves its elements.
    const Result& lz4 = row["lz4"];
    const Result& mem = row["memcpy"];
    for (const Codec& codec : codecs) {
      const Result& r = row[codec.name];
      std::printf("  %-8s %10.1f %10.1f %7.3f   %8.3f %8.3f   %8.4f %8.4f\n", codec.name.c_str(), r.compressMBs,
                  r.expandMBs, r.ratio, r.compressMBs / lz4.compressMBs, r.expandMBs / lz4.expandMBs,
                  r.compressMBs / mem.compressMBs, r.expandMBs / mem.expandMBs);
    }
  };
  std::printf("\nSummary: MB/s of original data, ratio = compressed / original, %zu-byte blocks, %zu-bit build\n",
              kBlock, sizeof(void*) * 8);
  for (const DataClass& c : classes) table("class " + c.name, c.bytes, results[c.name]);
  table("whole corpus", corpusBytes, overall);
}

}  // namespace

int main(int argc, char** argv) {
  std::string corpus;
  // A first argument that starts with a dash is a benchmark option, and the corpus then comes from
  // the environment.
  if (argc > 1 && argv[1][0] != '-') {
    corpus = argv[1];
    // Removes the corpus path from argv, since ReportUnrecognizedArguments would otherwise reject
    // it. "codec_bench corpus --x" becomes "codec_bench --x" with argc 2.
    for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
    --argc;
  } else if (const char* env = std::getenv("SFX_BENCH_CORPUS")) {
    corpus = env;
  }
  if (corpus.empty() || !std::filesystem::is_directory(corpus)) {
    std::fprintf(stderr, "usage: codec_bench CORPUS [benchmark options]  (make one with bench/make_corpus)\n");
    return 1;
  }
  // Must come before RegisterBenchmarks, which already compresses every block and needs the match
  // table.
  sfx::AllocateMatchTable();
  const std::vector<DataClass> classes = LoadCorpus(corpus);
  if (classes.empty()) {
    std::fprintf(stderr, "codec_bench: no data in %s\n", corpus.c_str());
    return 1;
  }
  const std::vector<Codec> codecs = Codecs();
  RegisterBenchmarks(classes, codecs);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Has to follow the run, which is what fills in the speeds.
  PrintSummary(classes, codecs);
  benchmark::Shutdown();
  return 0;
}

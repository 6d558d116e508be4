// Benchmark: two LZRW1KH expanders side by side in one process, with LZ4 beside them.
//
// Usage: expand_ab CORPUS [ROUNDS]   (CORPUS made by bench/make_corpus; 15 rounds)
//
// "current" is the expander of this tree (sfx::DecompressBlock). "baseline" is
// another version of compression/lzrw1kh.cpp, compiled into this program in a
// namespace of its own when the build is given its path
// (-DSFX_EXPAND_BASELINE=FILE, bench/README.md). On 32-bit x86 "narrow" is the
// current expander built for processors without SSE2. Every file is cut into
// 32783-byte blocks and coded once with the current compressor (and with LZ4);
// every expander's output is checked against the original before anything is
// timed.
//
// One round times every class with every expander once, in an order that turns
// from round to round (class by class, the expanders one after the other), so
// that a slow phase of the machine falls on all of them alike. Printed: per
// class and for the whole corpus the best round's MB/s (10^6 bytes of original
// data per second) and its share of LZ4's, and for the whole corpus the
// share of LZ4's in each round (the corpus over the summed times of that
// round's classes): median, lowest and highest. Built where LZ4 is missing
// (the Windows cross build, to run under Wine), the first expander listed
// takes LZ4's place as the measure of the others.
#if __has_include(<lz4.h>)
#include <lz4.h>
#define SFX_HAVE_LZ4 1
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/corpus_files.h"
#include "compression/lzrw1kh.h"

#if defined(SFX_EXPAND_BASELINE)
// The baseline's source as it stands, inside namespace baseline: the headers it
// includes are included here first, so that its own #includes find them done,
// and the names it declares in sfx (the module's interface) are declared again
// in baseline::sfx, where its definitions land. What it takes from the rest of
// the program (exceptions, the exit chain, byte access) it finds in ::sfx.
#include <array>
#include <bit>
#include <type_traits>
#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif
#include "compression/messages.h"
#include "platform/exitchain.h"
#include "platform/little_endian.h"

namespace baseline::sfx {
using namespace ::sfx;
extern int16_t* MatchHashTable;
extern MatchTableAllocator MatchTableAllocHook;
uint16_t CompressBlock(const uint8_t* source, uint8_t* dest, uint16_t n);
uint16_t CompressBlock(const uint8_t* source, uint8_t* dest, uint16_t n, int16_t* table);
uint16_t DecompressBlock(const uint8_t* source, uint8_t* dest, uint16_t length);
uint16_t DecompressBlockNarrow(const uint8_t* source, uint8_t* dest, uint16_t length);
uint16_t DecompressBlockPlain(const uint8_t* source, uint8_t* dest, uint16_t length);
void AllocateMatchTable();
void ReleaseMatchTable();
}  // namespace baseline::sfx

namespace baseline {
#include SFX_EXPAND_BASELINE
}  // namespace baseline
#endif

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
constexpr size_t kBlock = sfx::BlockBufferSize;

struct Block {
  const uint8_t* data;
  size_t size;
  Bytes lzrw, lz4;
};

struct DataClass {
  std::string name;
  std::vector<Bytes> files;
  std::vector<Block> blocks;
  size_t bytes = 0;
  int repeat = 1;  // passes over the class per timing, for about 20 ms
};

using Expander = size_t (*)(const Block&, uint8_t*);

struct Variant {
  const char* name;
  Expander expand;
};

#if defined(SFX_HAVE_LZ4)
size_t Lz4(const Block& b, uint8_t* out) {
  return size_t(LZ4_decompress_safe(reinterpret_cast<const char*>(b.lz4.data()), reinterpret_cast<char*>(out),
                                    int(b.lz4.size()), int(kBlock)));
}
#endif
size_t Current(const Block& b, uint8_t* out) {
  return sfx::DecompressBlock(b.lzrw.data(), out, uint16_t(b.lzrw.size()));
}
#if defined(__i386__)
size_t Narrow(const Block& b, uint8_t* out) {
  return sfx::DecompressBlockNarrow(b.lzrw.data(), out, uint16_t(b.lzrw.size()));
}
#endif
#if defined(SFX_EXPAND_BASELINE)
size_t Baseline(const Block& b, uint8_t* out) {
  return baseline::sfx::DecompressBlock(b.lzrw.data(), out, uint16_t(b.lzrw.size()));
}
#endif

// The first is the measure of the others.
const Variant kVariants[] = {
#if defined(SFX_HAVE_LZ4)
    {"lz4", &Lz4},
#endif
#if defined(SFX_EXPAND_BASELINE)
    {"baseline", &Baseline},
#endif
    {"current", &Current},
#if defined(__i386__)
    {"narrow", &Narrow},
#endif
};
constexpr size_t kCount = std::size(kVariants);

std::vector<DataClass> LoadCorpus(const std::filesystem::path& root) {
  std::vector<DataClass> classes;
  for (bench::CorpusClass& read : bench::ReadCorpus(root)) {
    DataClass c;
    c.name = std::move(read.name);
    c.files = std::move(read.files);
    for (const Bytes& file : c.files) {
      for (size_t at = 0; at < file.size(); at += kBlock) {
        Block b{file.data() + at, std::min(kBlock, file.size() - at), {}, {}};
        b.lzrw.resize(b.size + sfx::CompressSlack);
        b.lzrw.resize(sfx::CompressBlock(b.data, b.lzrw.data(), uint16_t(b.size)));
#if defined(SFX_HAVE_LZ4)
        b.lz4.resize(size_t(LZ4_compressBound(int(b.size))));
        b.lz4.resize(
            size_t(LZ4_compress_default(reinterpret_cast<const char*>(b.data), reinterpret_cast<char*>(b.lz4.data()),
                                        int(b.size), int(b.lz4.size()))));
#endif
        c.blocks.push_back(std::move(b));
      }
      c.bytes += file.size();
    }
    if (c.bytes > 0) classes.push_back(std::move(c));
  }
  return classes;
}

// Seconds for `repeat` passes of one expander over a class, after one pass
// untimed: that brings its encoded blocks into the caches, where the other
// expanders' blocks of the class have been since its last turn.
double Time(const DataClass& c, Expander expand, uint8_t* out) {
  size_t sum = 0;
  for (const Block& b : c.blocks) sum += expand(b, out);
  const auto start = Clock::now();
  for (int r = 0; r < c.repeat; ++r)
    for (const Block& b : c.blocks) {
      sum += expand(b, out);
      asm volatile("" : : "r"(out) : "memory");
    }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (sum != c.bytes * size_t(c.repeat + 1)) std::abort();
  return seconds;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !std::filesystem::is_directory(argv[1])) {
    std::fprintf(stderr, "usage: expand_ab CORPUS [ROUNDS]  (make one with bench/make_corpus)\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
  sfx::AllocateMatchTable();
  std::vector<DataClass> classes = LoadCorpus(argv[1]);
  if (classes.empty()) {
    std::fprintf(stderr, "expand_ab: no data in %s\n", argv[1]);
    return 1;
  }

  Bytes out(kBlock + 64);
  for (const DataClass& c : classes)
    for (const Block& b : c.blocks)
      for (const Variant& v : kVariants) {
        std::memset(out.data(), 0xA5, out.size());
        if (v.expand(b, out.data()) != b.size || std::memcmp(out.data(), b.data, b.size) != 0) {
          std::fprintf(stderr, "expand_ab: %s does not give %s back\n", v.name, c.name.c_str());
          return 1;
        }
      }
  size_t corpusBytes = 0;
  for (DataClass& c : classes) {
    c.repeat = std::max(1, int(0.020 / Time(c, kVariants[0].expand, out.data())));
    corpusBytes += c.bytes;
  }

  // seconds[class][variant][round], per pass over the class.
  std::vector<std::vector<std::vector<double>>> seconds(classes.size(), std::vector<std::vector<double>>(kCount));
  for (int round = 0; round < rounds; ++round)
    for (size_t k = 0; k < classes.size(); ++k)
      for (size_t i = 0; i < kCount; ++i) {
        const size_t v = (i + size_t(round) + k) % kCount;
        seconds[k][v].push_back(Time(classes[k], kVariants[v].expand, out.data()) / classes[k].repeat);
      }

  std::printf("%zu-bit build, %d rounds, %zu-byte blocks; MB/s of original data, best round\n", sizeof(void*) * 8,
              rounds, kBlock);
  std::printf("%-8s %7s", "class", "MB");
  for (const Variant& v : kVariants) std::printf(" %9s", v.name);
  for (size_t v = 1; v < kCount; ++v)
    std::printf(" %9s", (std::string(kVariants[v].name) + "/" + kVariants[0].name).c_str());
  std::printf("\n");
  std::vector<double> bestTotal(kCount, 0);
  for (size_t k = 0; k < classes.size(); ++k) {
    std::vector<double> best(kCount);
    for (size_t v = 0; v < kCount; ++v) {
      best[v] = *std::min_element(seconds[k][v].begin(), seconds[k][v].end());
      bestTotal[v] += best[v];
    }
    std::printf("%-8s %7.1f", classes[k].name.c_str(), classes[k].bytes / 1e6);
    for (size_t v = 0; v < kCount; ++v) std::printf(" %9.0f", classes[k].bytes / best[v] / 1e6);
    for (size_t v = 1; v < kCount; ++v) std::printf(" %9.3f", best[0] / best[v]);
    std::printf("\n");
  }
  std::printf("%-8s %7.1f", "corpus", corpusBytes / 1e6);
  for (size_t v = 0; v < kCount; ++v) std::printf(" %9.0f", corpusBytes / bestTotal[v] / 1e6);
  for (size_t v = 1; v < kCount; ++v) std::printf(" %9.3f", bestTotal[0] / bestTotal[v]);
  std::printf("\n\nwhole corpus per round, share of %s's speed: median (lowest, highest)\n", kVariants[0].name);
  for (size_t v = 1; v < kCount; ++v) {
    std::vector<double> share;
    for (int round = 0; round < rounds; ++round) {
      double lz4 = 0, mine = 0;
      for (size_t k = 0; k < classes.size(); ++k) {
        lz4 += seconds[k][0][size_t(round)];
        mine += seconds[k][v][size_t(round)];
      }
      share.push_back(lz4 / mine);
    }
    std::printf("  %-9s %.3f (%.3f, %.3f)\n", kVariants[v].name, Median(share),
                *std::min_element(share.begin(), share.end()), *std::max_element(share.begin(), share.end()));
  }
  return 0;
}

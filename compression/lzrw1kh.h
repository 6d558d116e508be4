// LZRW1KH: the block codec that the installer's compressed files are made of.
//
// LZRW1KH is a small LZ77 coder: a single-slot hash table finds one earlier
// occurrence of the next three bytes, parsing is greedy, and long repeats of
// one byte become run items. Every block is coded on its own; expanding one
// needs nothing but its bytes.
//
// Encoded block (multi-byte fields inside a block are stored high byte first):
//
//   flag 0x80  stored:     80, then the n bytes of the block      n + 1 bytes
//   flag 0x40  compressed: 40, then groups of one 16-bit control  at most n bytes
//                          word and up to 16 items
//
// Each control word describes the items after it, most significant bit first:
// 0 is a literal (one byte), 1 is a copy or a run. A copy is one word, bits
// 15-4 the distance back (1..4095) and bits 3-0 the length minus 3 (3..18).
// A run is four bytes: 00, then a word whose 12 low bits hold the length
// minus 16, then the byte to repeat. A copy's distance field is never 0, and
// that is how the two are told apart. The next control word follows the 16th
// item of a group only when another item follows; unused bits of the last one
// are 0. Any flag other than 0x80 is read as the compressed form.
//
// Example: 15 bytes 61 ("aaaaaaaaaaaaaaa") encode as 40 40 00 61 00 1B:
// a control word 4000 (a literal, then a copy), the literal 61, and a copy of
// distance 1 and length 14 that repeats the byte just written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/exceptions.h"

namespace sfx {

// The largest block: CompressBlock takes at most this many bytes, and
// DecompressBlock's output area must hold this many.
inline constexpr uint16_t BlockBufferSize = 32783;
// The largest encoded block: the stored form of a full block.
inline constexpr uint16_t MaxEncodedBlockSize = BlockBufferSize + 1;
// CompressBlock's output area must hold n + CompressSlack bytes.
inline constexpr uint16_t CompressSlack = 6;

// The encoding: its two flags, and the items' limits. A copy reaches back 1
// to kMaxDistance bytes and repeats kMinMatch to kMaxMatch of them; a run
// repeats one byte kMinRun to kMaxRun times (the expander also takes the
// longer runs its length field can hold).
inline constexpr uint8_t kStoredFlag = 0x80;
inline constexpr uint8_t kCompressedFlag = 0x40;
inline constexpr int32_t kMaxDistance = 4095;
inline constexpr uint32_t kMinMatch = 3;
inline constexpr uint32_t kMaxMatch = 18;
inline constexpr uint32_t kMinRun = 16;
inline constexpr uint32_t kMaxRun = 4095;

// Raised only by AllocateMatchTable, when the table cannot be allocated.
SFX_DECLARE_EXCEPTION(ELzrw1KHCompressor, Exception);

// The compressor's hash table: 4096 signed 16-bit entries, each the block
// position at which the match search last ran for that hash value, or -1 when
// none did. Positions of 32768 and above are held as negative numbers and so
// are never offered as a match. Owned by this module; null until
// AllocateMatchTable succeeds and again after ReleaseMatchTable.
inline constexpr int MatchHashTableEntries = 4096;
extern int16_t* MatchHashTable;

// Compresses the n bytes at source (0 <= n <= BlockBufferSize) into dest and
// returns the encoded length, 1 to n + 1. The compressed form is chosen
// whenever it takes at most n bytes, the stored form otherwise.
//   source  n bytes, only read.
//   dest    at least n + CompressSlack bytes, not overlapping source. While it
//           tries the compressed form the coder may write up to five bytes
//           past offset n; only dest[0 .. result - 1] is the encoded block.
// Needs MatchHashTable (AllocateMatchTable must have run) and empties it
// first; so it codes one block at a time and is not reentrant. Cannot fail.
// The output is fixed byte for byte: the same block always gives the same
// encoding.
uint16_t CompressBlock(const uint8_t* source, uint8_t* dest, uint16_t n);

// The same with a match table of the caller's own, MatchHashTableEntries
// entries: blocks coded on several threads at once, each with its table,
// give the same bytes as CompressBlock.
uint16_t CompressBlock(const uint8_t* source, uint8_t* dest, uint16_t n, int16_t* table);

// Expands the encoded block of `length` bytes at source into dest and
// returns the number of bytes expanded, 0 to BlockBufferSize.
//   source  length bytes, only read; a length of 0 expands to nothing.
//   dest    BlockBufferSize bytes. Bytes past the result may be overwritten.
// Protected against damaged or hostile input: whatever the bytes, it reads
// only source[0 .. length - 1] and writes only dest[0 .. BlockBufferSize - 1].
// A block that is not a valid encoding (a control word or item cut off by the
// end of the block, a control word after the first with no item behind it,
// a copy reaching back before the start of the output, an
// expansion longer than BlockBufferSize, a stored block longer than
// MaxEncodedBlockSize) raises EReadError "Compressed data is damaged"; dest
// then holds part of the expansion. Touches no shared state.
uint16_t DecompressBlock(const uint8_t* source, uint8_t* dest, uint16_t length);

// DecompressBlock as built for processors without 16-byte moves, which it
// uses itself only on 32-bit x86 without SSE2; the same contract. For tests.
uint16_t DecompressBlockNarrow(const uint8_t* source, uint8_t* dest, uint16_t length);
// DecompressBlock as built for every processor of the program's kind, which
// it uses itself where the processor lacks what its own build for newer
// ones takes (on x86-64: BMI and MOVBE; on 32-bit x86 this is the narrow
// build); the same contract. For tests.
uint16_t DecompressBlockPlain(const uint8_t* source, uint8_t* dest, uint16_t length);

// The codec module's initialisation, run once by the program's start-up:
// allocates MatchHashTable and then puts ReleaseMatchTable on the exit chain.
// Raises ELzrw1KHCompressor "LZRW1KH : no memory for HASH table" when the
// allocation fails; the chain is then left as it was. Does nothing when the
// table is already allocated.
void AllocateMatchTable();

// The codec's exit procedure on the exit chain: puts back the entry that
// AllocateMatchTable found on the chain, then frees MatchHashTable.
void ReleaseMatchTable();

// For tests: the allocator AllocateMatchTable uses for the table's
// MatchHashTableEntries * 2 bytes (std::malloc when null). Return null to
// make the allocation fail. The table is freed with std::free.
using MatchTableAllocator = void* (*)(std::size_t size);
extern MatchTableAllocator MatchTableAllocHook;

}  // namespace sfx

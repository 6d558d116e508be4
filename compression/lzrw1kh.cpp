// LZRW1KH block compression and expansion, and the codec module's table.
#include "compression/lzrw1kh.h"

#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include "compression/messages.h"
#include "platform/exitchain.h"
#include "platform/little_endian.h"

namespace sfx {

int16_t* MatchHashTable = nullptr;
MatchTableAllocator MatchTableAllocHook = nullptr;

namespace {

// ---------------------------------------------------------------- constants

constexpr uint32_t kItemsPerGroup = 16;
constexpr uint32_t kGroupFull = 1u << kItemsPerGroup;  // the marker bit of a group's control bits, after 16 items
constexpr uint32_t kLargestItem = 4;  // a run: 00, length word, byte

ExitProcedure savedExit = nullptr;

// ---------------------------------------------------------------- byte access

// Block words are high byte first. Whole-word loads serve only to compare
// bytes, and are read little-endian so that the lowest differing bit belongs
// to the first differing byte.
inline uint32_t ReadBE16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

inline void WriteBE16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

// The widest word the machine compares in one step.
using Word = std::conditional_t<sizeof(void*) >= 8, uint64_t, uint32_t>;
constexpr uint32_t kWordBytes = sizeof(Word);

// The number of leading bytes two words share, given that they differ.
inline uint32_t EqualBytes(Word difference) { return uint32_t(std::countr_zero(difference)) / 8; }

constexpr Word kByteLanes = Word(~Word(0)) / 0xFF;  // 0x0101...01

[[noreturn]] void Damaged() { throw EReadError(msg::kCompressedDataDamaged); }

// ---------------------------------------------------------------- hashing

// The hash of the three bytes at a position: v = b0 * 256 ^ b1 * 16 ^ b2
// (the same value as ((b0 * 16) ^ b1) * 16 ^ b2), scattered by a multiply.
inline uint32_t Hash(uint32_t b0, uint32_t b1, uint32_t b2) {
  const uint32_t v = (b0 << 8) ^ (b1 << 4) ^ b2;
  return ((v * 40543u) >> 4) & 0x0FFF;
}

// The same hash of the low three bytes of a little-endian word, made in the
// top bits of a 32-bit product: v * 65536 * 40543 holds bits 4-15 of
// v * 40543 in its bits 20-31, so no mask is needed after the multiply, and
// v * 65536 is the three bytes moved into place with two masks.
inline uint32_t HashOfWord(uint32_t lowBytes) {
  const uint32_t high = (lowBytes << 24) ^ ((lowBytes << 12) & 0x0FF00000u) ^ (lowBytes & 0x00FF0000u);
  return (high * 40543u) >> 20;
}

// ---------------------------------------------------------------- compression

// The coder's registers: x input position, y output position, z place of the
// current control word, c the control bits of its group so far under a marker
// bit (1 for an empty group; the marker reaches bit 16 after the 16th item).
struct Coder {
  const uint8_t* source;
  uint8_t* dest;
  uint32_t n;
  int16_t* table;
  uint32_t x = 0;
  uint32_t y = 3;
  uint32_t z = 1;
  uint32_t c = 1;

  // Reserves the next control word's place after the 16th item of a group.
  void StartItem() {
    if (c >= kGroupFull) {
      WriteBE16(dest + z, c);
      z = y;
      y += 2;
      c = 1;
    }
  }
  void Literal() {
    dest[y++] = source[x++];
    c <<= 1;
  }
  void Copy(uint32_t distance, uint32_t length) {
    WriteBE16(dest + y, distance << 4 | (length - kMinMatch));
    y += 2;
    x += length;
    c = c << 1 | 1;
  }
  void Run(uint32_t length) {
    dest[y] = 0;
    WriteBE16(dest + y + 1, length - kMinRun);
    dest[y + 3] = source[x];
    y += 4;
    x += length;
    c = c << 1 | 1;
  }
};

// The match search at position x of a block of n bytes: the table offers one
// candidate, the position last searched with the same hash, taken when it
// lies within reach and shares at least 3 bytes with x (up to 18, and not
// past the block). Entries are signed, so a position of 32768 or more never
// lies within reach. Either way the entry then names x. Needs 3 bytes at x.
bool FindMatch(const uint8_t* source, uint32_t x, uint32_t n, int16_t* table, uint32_t& length, uint32_t& position) {
  const uint32_t hash = Hash(source[x], source[x + 1], source[x + 2]);
  const int32_t entry = table[hash];
  table[hash] = int16_t(x);
  if (entry < 0 || int32_t(x) - entry > kMaxDistance) return false;
  const uint32_t limit = n - x < kMaxMatch ? n - x : kMaxMatch;
  uint32_t l = 0;
  while (l < limit && source[x + l] == source[uint32_t(entry) + l]) ++l;
  if (l < kMinMatch) return false;
  length = l;
  position = uint32_t(entry);
  return true;
}

// Bytes equal to b from p on, at least 16 known already, at most limit.
uint32_t RunLength(const uint8_t* p, uint8_t b, uint32_t limit) {
  const Word pattern = kByteLanes * b;
  uint32_t r = kMinRun;
  while (r + kWordBytes <= limit) {
    const Word difference = LoadLE<Word>(p + r) ^ pattern;
    if (difference != 0) return r + EqualBytes(difference);
    r += kWordBytes;
  }
  while (r < limit && p[r] == b) ++r;
  return r;
}

// True when the 16 bytes from p on all equal b.
inline bool StartsRun(const uint8_t* p, uint8_t b) {
  const Word pattern = kByteLanes * b;
  Word difference = 0;
  for (uint32_t i = 0; i < kMinRun; i += kWordBytes) difference |= LoadLE<Word>(p + i) ^ pattern;
  return difference == 0;
}

// The common length of the strings at p and q, both with 18 readable bytes,
// at most 18; `first` is the word at p, loaded already.
inline uint32_t MatchLength(const uint8_t* p, const uint8_t* q, Word first) {
  Word difference = first ^ LoadLE<Word>(q);
  if (difference != 0) return EqualBytes(difference);
  for (uint32_t i = kWordBytes; i < 16; i += kWordBytes) {
    difference = LoadLE<Word>(p + i) ^ LoadLE<Word>(q + i);
    if (difference != 0) return i + EqualBytes(difference);
  }
  if (p[16] != q[16]) return 16;
  return p[17] != q[17] ? 17 : 18;
}

// One item of the fast loop at p, exactly the careful step's choice (its
// match search is FindMatch's, in whole words), written at op. Needs 18 bytes
// of the block from p on and p below source + 32768. Returns true for a run,
// the one item that may move p by more than 18 bytes.
[[gnu::always_inline]] inline bool FastItem(const uint8_t* source, uint32_t n, int16_t* table, const uint8_t*& p,
                                            uint8_t*& op, uint32_t& c) {
  const Word here = LoadLE<Word>(p);
  // A run needs 16 equal bytes: only where the first word's bytes are all
  // equal can one start.
  if (((here ^ (here >> 8)) << 8) == 0 && StartsRun(p, uint8_t(here))) [[unlikely]] {
    const uint32_t left = n - uint32_t(p - source);
    const uint32_t r = RunLength(p, uint8_t(here), left < kMaxRun ? left : kMaxRun);
    op[0] = 0;
    WriteBE16(op + 1, r - kMinRun);
    op[3] = uint8_t(here);
    op += 4;
    p += r;
    c = c << 1 | 1;
    return true;
  }
  const uint32_t x = uint32_t(p - source);
  const uint32_t hash = HashOfWord(uint32_t(here));
  const uint32_t entry = uint16_t(table[hash]);
  table[hash] = int16_t(x);
  // Whether the entry is a candidate that starts with the same three bytes,
  // decided without a branch: on most data whether an entry lies within
  // reach is a coin toss. Here x < 32768, so every entry is a position below
  // x or empty (65535, above x): the distance's bits above the 12 of 4095
  // tell every case at once. An empty entry is compared at x itself, which
  // is harmless.
  const uint32_t distance = x - entry;
  const uint8_t* candidate = source + entry;
  if (candidate > p) candidate = p;
  if ((((uint32_t(here) ^ LoadLE<uint32_t>(candidate)) << 8) | (distance >> 12)) == 0) {
    const uint32_t length = MatchLength(p, candidate, here);
    WriteBE16(op, distance << 4 | (length - kMinMatch));
    op += 2;
    p += length;
    c = c << 1 | 1;
  } else {
    *op++ = uint8_t(here);
    ++p;
    c <<= 1;
  }
  return false;
}

// The careful form of one step, for the end of the block: every limit is
// checked byte by byte. The last two positions are not searched (their hash
// would need bytes past the block, and no copy can start there).
void CodeStep(Coder& s) {
  s.StartItem();
  const uint8_t* p = s.source + s.x;
  const uint32_t left = s.n - s.x;
  const uint32_t runLimit = left < kMaxRun ? left : kMaxRun;
  uint32_t r = 1;
  while (r < runLimit && p[r] == p[0]) ++r;
  if (r >= kMinRun) return s.Run(r);
  uint32_t length, position;
  if (left >= kMinMatch && FindMatch(s.source, s.x, s.n, s.table, length, position)) return s.Copy(s.x - position, length);
  s.Literal();
}

}  // namespace

uint16_t CompressBlock(const uint8_t* source, uint8_t* dest, uint16_t n) {
  return CompressBlock(source, dest, n, MatchHashTable);
}

uint16_t CompressBlock(const uint8_t* source, uint8_t* dest, uint16_t n, int16_t* table) {
  std::memset(table, 0xFF, MatchHashTableEntries * sizeof(int16_t));
  dest[0] = kCompressedFlag;

  // The fast items run while 18 bytes remain, so that whole-word loads stay
  // inside the block. The registers are locals: stores into dest cannot then
  // alias them.
  const uint8_t* p = source;
  uint8_t* op = dest + 3;
  uint32_t z = 1, c = 1;
  const uint32_t fastEnd = n > kMaxMatch ? n - kMaxMatch + 1 : 0;

  // Whole groups with no limit checked per item: 16 items from p stay below
  // fastEnd (unless a run moves p further), and their output, 4 bytes each
  // at most behind the new control word, stays within n.
  constexpr uint32_t kGroupInput = (kItemsPerGroup - 1) * kMaxMatch;
  constexpr uint32_t kGroupOutput = 2 + (kItemsPerGroup - 1) * kLargestItem;
  const uint8_t* const groupEnd = source + (fastEnd > kGroupInput ? fastEnd - kGroupInput : 0);
  while (p < groupEnd && uint32_t(op - dest) + kGroupOutput <= n) {
    if (c >= kGroupFull) {
      WriteBE16(dest + z, c);
      z = uint32_t(op - dest);
      op += 2;
      c = 1;
    }
    do {
      // After a run the group goes on item by item below.
      if (FastItem(source, n, table, p, op, c) && p >= groupEnd) goto itemByItem;
    } while (c < kGroupFull);
  }
itemByItem:
  while (uint32_t(p - source) < fastEnd && uint32_t(op - dest) <= n) {
    if (c >= kGroupFull) {
      WriteBE16(dest + z, c);
      z = uint32_t(op - dest);
      op += 2;
      c = 1;
    }
    FastItem(source, n, table, p, op, c);
  }

  const uint32_t x = uint32_t(p - source), y = uint32_t(op - dest);
  Coder s{source, dest, n, table, x, y, z, c};
  while (s.x < n && s.y <= n) CodeStep(s);

  // Unused bits of the last control word stay 0 (all 16 for an empty block);
  // the marker bit goes out at the top.
  const uint32_t items = uint32_t(std::bit_width(s.c)) - 1;
  WriteBE16(dest + s.z, s.c << (kItemsPerGroup - items));
  if (s.y <= n) return uint16_t(s.y);
  dest[0] = kStoredFlag;
  if (n > 0) std::memcpy(dest + 1, source, n);
  return uint16_t(n + 1);
}

// ---------------------------------------------------------------- expansion

namespace {

// A group whose 16 items are all inside the block (with room for a 16-byte
// literal load after any of them) is expanded without input checks.
constexpr ptrdiff_t kFastGroupInput = kItemsPerGroup * kLargestItem + 16;
// What a fast group may write past its first output byte, runs aside: 16
// items of 18 bytes at most, then at most 24 bytes of whole words.
constexpr ptrdiff_t kFastGroupRoom = kItemsPerGroup * kMaxMatch + 24;

// The shortest distance from which FarCopy takes any copy: 16 where it moves
// 16 bytes at once (kWide: 8-byte registers, or SSE2 on 32-bit x86), 8
// otherwise.
template <bool kWide>
constexpr uint32_t kFarDistance = kWide ? 16 : 8;

// Moves n bytes (4, 8 or 16) as one load and then one store: `from` may lie
// fewer than n bytes before `to`, which memcpy does not allow. The bytes are
// held in a value of their width, which stays in a register. (The vector
// type in the typedef form, the one that GCC and Clang both read.)
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
template <size_t n>
[[gnu::always_inline]] inline void LoadThenStore(uint8_t* to, const uint8_t* from) {
  using Held = std::conditional_t<n == 16, Bytes16, std::conditional_t<n == 8, uint64_t, uint32_t>>;
  static_assert(sizeof(Held) == n);
  Held held;
  std::memcpy(&held, from, n);
  std::memcpy(to, &held, n);
}

// Copies the bytes of a copy item (`word` holds its length, 3 to 18, less 3
// in the low 4 bits) from `distance` back, kFarDistance bytes at least or no
// fewer than the copy's length (IsFar), in whole words: it may write up to 24
// bytes, and bytes past the copy's true length are overwritten by what
// follows. Every load that makes a byte of the copy reads bytes that are
// already final.
template <bool kWide>
[[gnu::always_inline]] inline void FarCopy(uint8_t* op, const uint8_t* from, uint32_t word) {
  if constexpr (kFarDistance<kWide> == 16) {
    // 16 bytes and 4 more whatever the length: a test of the length goes
    // the other way too often on long repeats. Copies over 16 bytes come
    // from 16 back at least, so their last bytes are final once the first 16
    // are stored; the last 4 of a shorter one are not part of it.
    LoadThenStore<16>(op, from);
    LoadThenStore<4>(op + 16, from + 16);
  } else {
    // 8-byte moves (two each with 4-byte registers): the first 12 bytes
    // cover most copies (measured: a test at 8 bytes goes the other way too
    // often to pay).
    LoadThenStore<8>(op, from);
    LoadThenStore<4>(op + 8, from + 8);
    if ((word & 0x0F) > 12 - kMinMatch) {
      std::memcpy(op + 12, from + 12, 4);
      std::memcpy(op + 16, from + 16, 8);
    }
  }
}

// The nearest distance that FarCopy takes for each length field (the length
// less 3): the length, up to kFarDistance. A copy no longer than its distance
// repeats no byte that it writes itself, so its first load finds every byte
// it needs already final.
template <bool kWide>
constexpr std::array<uint8_t, 16> kNearestFar = [] {
  std::array<uint8_t, 16> table{};
  for (uint32_t field = 0; field < 16; ++field) {
    const uint32_t length = field + kMinMatch;
    table[field] = uint8_t(length < kFarDistance<kWide> ? length : kFarDistance<kWide>);
  }
  return table;
}();

// Whether FarCopy takes the copy of `word` (never a run's word, whose
// distance field is 0). On executables 8 % of copies reach back less than 8
// bytes, and nearly all of them are no longer than their distance: those go
// this way too, and the branch to NearCopy follows the data far less often
// (with 16-byte moves, where a far copy otherwise needs 16 bytes of
// distance, the copies from 8 to 15 bytes back are spared it as well).
template <bool kWide>
inline bool IsFar(uint32_t word) {
  return (word >> 4) >= kNearestFar<kWide>[word & 0x0F];
}

// The same for a copy longer than its distance, which is below kFarDistance:
// it repeats a pattern. Up to 24 bytes written.
template <bool kWide>
inline void NearCopy(uint8_t* op, uint32_t distance, uint32_t word) {
  const uint8_t* from = op - distance;
  if (kFarDistance<kWide> == 16 && distance >= 8) {
    std::memcpy(op, from, 8);
    std::memcpy(op + 8, from + 8, 4);
    if ((word & 0x0F) > 12 - kMinMatch) {
      std::memcpy(op + 12, from + 12, 4);
      std::memcpy(op + 16, from + 16, 8);
    }
    return;
  }
  // The first bytes one by one, then move the source back by whole periods
  // until it lies at least 8 bytes behind, which makes the word copies exact.
  static constexpr uint8_t kAhead[8] = {0, 1, 2, 1, 0, 4, 4, 4};
  static constexpr int8_t kBack[8] = {0, 0, 0, -1, -4, 1, 2, 3};
  op[0] = from[0];
  op[1] = from[1];
  op[2] = from[2];
  op[3] = from[3];
  from += kAhead[distance];
  std::memcpy(op + 4, from, 4);
  from -= kBack[distance];
  std::memcpy(op + 8, from, 8);
  std::memcpy(op + 16, from + 8, 8);
}

// The literals before the next copy or run, `count` of them (0 to 16), moved
// as 16 bytes whatever their number: one move where the processor has 16-byte
// moves (kWide: 8-byte registers, or SSE2 on 32-bit x86), otherwise one
// 8-byte move, or two for more than 8 literals.
template <bool kWide>
[[gnu::always_inline]] inline void MoveLiterals(uint8_t* op, const uint8_t* ip, uint32_t count) {
  if constexpr (kWide) {
    std::memcpy(op, ip, 16);
  } else {
    std::memcpy(op, ip, 8);
    if (count > 8) std::memcpy(op + 8, ip + 8, 8);
  }
}

// The plain forward copy, for the last bytes of the output area.
inline void ByteCopy(uint8_t* op, uint32_t distance, uint32_t count) {
  const uint8_t* from = op - distance;
  for (uint32_t i = 0; i < count; ++i) op[i] = from[i];
}

// The run item at ip (four bytes), whose first word is `word`; returns the
// new output position.
inline uint8_t* Run(const uint8_t* ip, uint8_t* op, uint8_t* oend, uint32_t word) {
  const uint32_t count = ((word & 0x0Fu) << 8 | ip[2]) + kMinRun;
  if (count > size_t(oend - op)) Damaged();
  std::memset(op, ip[3], count);
  return op + count;
}

struct Cursor {
  const uint8_t* ip;
  uint8_t* op;
};

// Expands the next `left` items of a group (their control bits at the top of
// `bits`), every one checked, ending early where the block ends. For the
// ends of the block and of the output area.
Cursor ExpandCarefully(Cursor at, const uint8_t* iend, uint8_t* dest, uint8_t* oend, uint32_t bits, uint32_t left) {
  const uint8_t* ip = at.ip;
  uint8_t* op = at.op;
  for (; left > 0 && ip < iend; --left, bits <<= 1) {
    if ((bits & 0x80000000u) == 0) {
      if (op == oend) Damaged();
      *op++ = *ip++;
      continue;
    }
    if (iend - ip < 2) Damaged();
    const uint32_t word = ReadBE16(ip);
    const uint32_t distance = word >> 4;
    if (distance != 0) {
      const uint32_t count = (word & 0x0F) + kMinMatch;
      if (distance > size_t(op - dest) || count > size_t(oend - op)) Damaged();
      ByteCopy(op, distance, count);
      op += count;
      ip += 2;
    } else {
      if (iend - ip < 4) Damaged();
      op = Run(ip, op, oend, word);
      ip += 4;
    }
  }
  return {ip, op};
}

// The bits of each byte in reverse order.
constexpr auto kReversed = [] {
  std::array<uint8_t, 256> table{};
  for (uint32_t v = 0; v < 256; ++v) {
    uint32_t r = 0;
    for (uint32_t b = 0; b < 8; ++b) r |= (v >> b & 1) << (7 - b);
    table[v] = uint8_t(r);
  }
  return table;
}();

// Expands a group whose 16 items lie inside the block (with room for the
// literal moves after any of them) and whose output fits: no bounds checks
// but the copy's distance, and that only while fewer than 4095 bytes are
// out. The control bits are turned into a set of copy (or run) items, item
// i as bit i, and each turn takes the lowest: the literals up to it move at
// once, then the item itself. What each turn needs of the control bits is
// one clear of the lowest bit, not a count and a shift that the next turn
// would wait for, so the turns of a group overlap.
template <bool kCheckDistance, bool kWide>
[[gnu::always_inline]] inline Cursor ExpandGroup(Cursor at, const uint8_t* iend, uint8_t* dest, uint8_t* oend, uint32_t bits) {
  const uint8_t* lp = at.ip;  // the next literal's place
  uint8_t* op = at.op;
  const uint32_t control = bits >> 16;
  uint32_t copies = uint32_t(kReversed[control >> 8]) | uint32_t(kReversed[control & 0xFF]) << 8;
  uint32_t next = 0;  // the first item not expanded yet
  while (copies != 0) {
    const uint32_t item = uint32_t(std::countr_zero(copies));
    copies &= copies - 1;
    const uint32_t literals = item - next;
    MoveLiterals<kWide>(op, lp, literals);
    op += literals;
    const uint8_t* const ip = lp + literals;
    const uint32_t word = ReadBE16(ip);
    const uint32_t distance = word >> 4;
    next = item + 1;
    // One test of the word for the common case: a copy that FarCopy takes
    // (IsFar; a run's word is never one). The copy's end is
    // taken before the copy: taken after it, the 32-bit build kept the
    // length on the stack as 16 bits and read it back as 32, a load that
    // the store buffer cannot serve.
    if (IsFar<kWide>(word)) [[likely]] {
      if (kCheckDistance && distance > size_t(op - dest)) Damaged();
      uint8_t* const end = op + (word & 0x0F) + kMinMatch;
      FarCopy<kWide>(op, op - distance, word);
      op = end;
      lp = ip + 2;
    } else if (distance != 0) {
      if (kCheckDistance && distance > size_t(op - dest)) Damaged();
      uint8_t* const end = op + (word & 0x0F) + kMinMatch;
      NearCopy<kWide>(op, distance, word);
      op = end;
      lp = ip + 2;
    } else {
      op = Run(ip, op, oend, word);
      lp = ip + 4;
      if (oend - op < kFastGroupRoom) {
        // A long run has used up the room: the rest of the group the
        // careful way.
        return ExpandCarefully({lp, op}, iend, dest, oend, bits << next, kItemsPerGroup - next);
      }
    }
  }
  const uint32_t literals = kItemsPerGroup - next;
  MoveLiterals<kWide>(op, lp, literals);
  return {lp + literals, op + literals};
}

// The expansion of a compressed block, group by group (`length` is 3 at
// least: the flag and the first control word).
template <bool kWide>
[[gnu::always_inline]] inline uint16_t ExpandBlock(const uint8_t* source, uint8_t* dest, uint16_t length) {
  const uint8_t* ip = source + 3;
  const uint8_t* const iend = source + length;
  uint8_t* op = dest;
  uint8_t* const oend = dest + BlockBufferSize;

  uint32_t bits = ReadBE16(source + 1) << 16;
  for (;;) {
    if (iend - ip >= kFastGroupInput && oend - op >= kFastGroupRoom) {
      // Once 4095 bytes are out, no distance can reach before the start.
      const Cursor rest = op - dest >= kMaxDistance ? ExpandGroup<false, kWide>({ip, op}, iend, dest, oend, bits)
                                                    : ExpandGroup<true, kWide>({ip, op}, iend, dest, oend, bits);
      ip = rest.ip;
      op = rest.op;
    } else {
      const Cursor rest = ExpandCarefully({ip, op}, iend, dest, oend, bits, kItemsPerGroup);
      ip = rest.ip;
      op = rest.op;
    }
    if (ip == iend) break;
    // The next control word, which is written only when an item follows it.
    if (iend - ip < 3) Damaged();
    bits = ReadBE16(ip) << 16;
    ip += 2;
  }
  return uint16_t(op - dest);
}

// DecompressBlock in one width.
template <bool kWide>
[[gnu::always_inline]] inline uint16_t Decompress(const uint8_t* source, uint8_t* dest, uint16_t length) {
  if (length == 0) return 0;
  if (source[0] == kStoredFlag) {
    const uint16_t n = uint16_t(length - 1);
    if (n > BlockBufferSize) Damaged();
    if (n > 0) std::memcpy(dest, source + 1, n);
    return n;
  }
  if (length < 3) Damaged();  // the first control word is cut off
  return ExpandBlock<kWide>(source, dest, length);
}

#if defined(__i386__)
// 32-bit x86: the expander is built twice, for every processor and with
// SSE2's 16-byte moves, and the second is taken where the processor has SSE2
// (nearly every x86 processor made since 2004), asked once.
[[gnu::target("sse2")]] uint16_t DecompressSse2(const uint8_t* source, uint8_t* dest, uint16_t length) {
  return Decompress<true>(source, dest, length);
}

bool HasSse2() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (edx & bit_SSE2) != 0;
}

uint16_t (*const decompress)(const uint8_t*, uint8_t*, uint16_t) = HasSse2() ? &DecompressSse2 : &DecompressBlockNarrow;
#elif defined(__x86_64__)
// 64-bit x86: built a second time with BMI's bit operations (for the set of
// a group's copy items) and MOVBE's byte-swapping loads (for the items'
// words), and that build is taken where the processor has both (most made
// since 2013 to 2015), asked once.
[[gnu::target("bmi,bmi2,movbe")]] uint16_t DecompressBmi(const uint8_t* source, uint8_t* dest, uint16_t length) {
  return Decompress<true>(source, dest, length);
}

bool HasBmiAndMovbe() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_MOVBE) == 0) return false;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (ebx & bit_BMI) != 0 && (ebx & bit_BMI2) != 0;
}

uint16_t (*const decompress)(const uint8_t*, uint8_t*, uint16_t) = HasBmiAndMovbe() ? &DecompressBmi : &DecompressBlockPlain;
#endif

}  // namespace

uint16_t DecompressBlock(const uint8_t* source, uint8_t* dest, uint16_t length) {
#if defined(__i386__) || defined(__x86_64__)
  return decompress(source, dest, length);
#else
  return DecompressBlockPlain(source, dest, length);
#endif
}

uint16_t DecompressBlockPlain(const uint8_t* source, uint8_t* dest, uint16_t length) {
#if defined(__i386__)
  return DecompressBlockNarrow(source, dest, length);
#else
  return Decompress<(kWordBytes >= 8)>(source, dest, length);
#endif
}

uint16_t DecompressBlockNarrow(const uint8_t* source, uint8_t* dest, uint16_t length) {
  return Decompress<false>(source, dest, length);
}

// ---------------------------------------------------------------- the table

void AllocateMatchTable() {
  if (MatchHashTable != nullptr) return;
  const std::size_t size = MatchHashTableEntries * sizeof(int16_t);
  void* memory = MatchTableAllocHook != nullptr ? MatchTableAllocHook(size) : std::malloc(size);
  if (memory == nullptr) throw ELzrw1KHCompressor(msg::kLzrwNoMemory);
  MatchHashTable = static_cast<int16_t*>(memory);
  savedExit = ExitProc();
  SetExitProc(&ReleaseMatchTable);
}

void ReleaseMatchTable() {
  SetExitProc(savedExit);
  savedExit = nullptr;
  std::free(MatchHashTable);
  MatchHashTable = nullptr;
}

}  // namespace sfx

// Memory for the coded blocks' records while the payload is written.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/threads.h"

namespace sfx {

// Records taken from large pieces one after the other, each only as long as
// it is. The workers that code the blocks share it, and blocks are coded in
// their order, so a piece holds the records of one stretch of blocks. The
// pieces are used in turn, and a piece comes round again once the writer has
// taken every record in it: what the arena holds is what the writer has not
// yet reached, and its pages stay warm instead of being faulted in afresh
// (and freed at the end).
class RecordArena {
 public:
  static constexpr size_t kPieceSize = size_t(2) << 20;
  RecordArena() : RecordArena(kPieceSize) {}
  // Records of up to pieceSize bytes each.
  explicit RecordArena(size_t pieceSize) : pieceSize_(pieceSize) {}
  RecordArena(const RecordArena&) = delete;
  RecordArena& operator=(const RecordArena&) = delete;

  // Room for the `length` bytes of block `block`'s record, the records of the
  // blocks before `written` having been taken by the writer. Any thread may
  // ask; the room is the caller's until the writer has taken the block.
  uint8_t* Take(size_t block, size_t length, size_t written) {
    const size_t room = (length + 15) & ~size_t(15);
    lock_.Acquire();
    while (size_t(end_ - at_) < room && !NextPiece(written)) {
      // A new piece is wanted: it is made while the others go on.
      lock_.Release();
      std::unique_ptr<uint8_t[]> fresh(new uint8_t[pieceSize_]);
      lock_.Acquire();
      if (!spare_) spare_ = std::move(fresh);
    }
    Piece& piece = pieces_[current_];
    piece.last = std::max(piece.last, block);
    uint8_t* record = at_;
    at_ += room;
    lock_.Release();
    return record;
  }

  // The pieces taken so far.
  size_t PieceCount() const { return pieces_.size(); }

 private:
  struct Piece {
    std::unique_ptr<uint8_t[]> memory;
    size_t last = 0;  // the last block it holds
  };
  // Goes on to the oldest piece if the writer has passed it, else to the
  // spare one; false when there is none.
  bool NextPiece(size_t written) {
    // The piece after the current one is the oldest.
    const size_t next = pieces_.empty() ? 0 : (current_ + 1) % pieces_.size();
    if (!pieces_.empty() && pieces_[next].last < written) {
      current_ = next;
      pieces_[current_].last = 0;
    } else {
      if (!spare_) return false;
      current_ = pieces_.empty() ? 0 : current_ + 1;
      pieces_.insert(pieces_.begin() + ptrdiff_t(current_), Piece{std::move(spare_)});
    }
    at_ = pieces_[current_].memory.get();
    end_ = at_ + pieceSize_;
    return true;
  }

  const size_t pieceSize_;
  Semaphore lock_{1};
  std::vector<Piece> pieces_;
  std::unique_ptr<uint8_t[]> spare_;  // made for the next piece
  size_t current_ = 0;
  uint8_t* at_ = nullptr;
  uint8_t* end_ = nullptr;
};

}  // namespace sfx

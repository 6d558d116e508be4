// Expanding a large compressed FileData on several threads: the blocks of a
// PMCS10 stream are independent, so while the caller writes one group of
// blocks, threads beside it expand the next ones.
#pragma once

#include "platform/streams.h"

namespace sfx {

// Expands the compressed stream at source's position into dest exactly as
// TCompressStream::DecompressData does: the same bytes, written in the same
// order one block per WriteBuffer, the same failure after the same blocks
// ("Wrong file type", "Stream read error", a chunk that is too long or a
// damaged block; a failed write of dest), and source left after the last
// chunk record. Only the expanding is done ahead, on other threads, for a
// source that holds its bytes (HeldBytes) and carries at least kAheadBytes
// of chunks in the compressed form (stored blocks only need a copy) on a
// machine of more than one processor; any other stream is handed to
// DecompressData as it is, as is every stream when no thread can be started.
void ExpandAhead(TStream& source, TStream& dest);

// Below this many bytes of compressed chunks, starting threads costs more
// than it saves.
inline constexpr int64_t kAheadBytes = 1 << 21;

}  // namespace sfx

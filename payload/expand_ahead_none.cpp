// Expanding ahead in the zstd installer: not done. pack puts every
// compressed file of a zstd payload into its zstd stream, so that installer
// meets PMCS10 data only in a payload put into it by other means; such a
// stream is expanded as DecompressData does, on the calling thread: the same
// bytes and failures, without the threads.
//
// Compiled into the zstd installer itself, never into a library: defining
// ExpandAhead here keeps the linker from taking expand_ahead.cpp, and the
// 4 KB of its threads and groups, from the payload library.
#include "compression/compress_stream.h"
#include "payload/expand_ahead.h"

namespace sfx {

void ExpandAhead(TStream& source, TStream& dest) { TCompressStream().DecompressData(source, dest); }

}  // namespace sfx

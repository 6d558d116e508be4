// The reading of a zstd payload in an installer that has no zstd: there is none.
//
// Compiled into the default installer itself, never into a library: defining
// TZstdPayload's members here keeps the linker from taking zstd_payload.cpp,
// and with it zstd's decoder, from the payload library.
#include "payload/zstd_payload.h"

namespace sfx {

TZstdPayload::TZstdPayload() {}
TZstdPayload::TZstdPayload(const ZstdRecord&) {}
TZstdPayload::~TZstdPayload() {}
TZstdPayload* TZstdPayload::Active() { return nullptr; }
void TZstdPayload::Expand(TStream&, TStream&) {}
bool TZstdPayload::Complete() const { return true; }
void TZstdPayload::Start() const {}
void TZstdPayload::Finish() const {}

}  // namespace sfx

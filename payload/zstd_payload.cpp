// The reading of a zstd payload: one decoder for all its compressed files.
//
// The default installer links zstd_payload_none.cpp instead, and so none of
// zstd: defining these members there keeps the linker from taking this file.
#include "payload/zstd_payload.h"

#include "compression/messages.h"
#include "compression/zstd_stream.h"
#include "payload/messages.h"
#include "platform/exceptions.h"
#include "platform/os.h"

namespace sfx {
namespace {
TZstdPayload* active = nullptr;
}

TZstdPayload::TZstdPayload() {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  if (!os::FindRcData(kZstdResource, &data, &size)) return;
  try {
    expand_ = new TZstdExpand(ZstdRecord::Parse({data, size}).windowLog);
  } catch (const EReadError&) {
    damaged_ = true;
    return;
  }
  active = this;
}

TZstdPayload::TZstdPayload(const ZstdRecord& record) : expand_(new TZstdExpand(record.windowLog)) { active = this; }

TZstdPayload::~TZstdPayload() {
  if (active == this) active = nullptr;
  delete expand_;
}

TZstdPayload* TZstdPayload::Active() { return active; }

void TZstdPayload::Expand(TStream& source, TStream& dest) {
  any_ = any_ || source.Position() < source.Size();
  expand_->ExpandPiece(source, dest);
}

void TZstdPayload::Start() const {
  if (damaged_) throw EReadError(msg::kZstdRecordDamaged);
}

void TZstdPayload::Finish() const {
  if (!Complete()) throw EReadError(msg::kCompressedDataDamaged);
}

bool TZstdPayload::Complete() const { return !any_ || !expand_ || expand_->Ended(); }

}  // namespace sfx

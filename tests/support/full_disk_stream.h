// A dest that takes only so many bytes, like a full disk: what a coder's
// write errors are tested against.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/streams.h"

namespace sfx::test {

// A memory stream whose Write takes bytes only up to `capacity` and then
// fewer than asked, as a POSIX file system does when the disk is full.
class FullDiskStream : public TMemoryStream {
 public:
  explicit FullDiskStream(int64_t capacity) : capacity_(capacity) {}
  int32_t Write(const void* buffer, int32_t count) override {
    const int64_t room = std::max<int64_t>(0, capacity_ - Position());
    return TMemoryStream::Write(buffer, int32_t(std::min<int64_t>(count, room)));
  }

 private:
  int64_t capacity_;
};

}  // namespace sfx::test

// GoogleTest's Notification for the Windows build, whose C++ library has no
// std::mutex or std::condition_variable (win32 thread model). GoogleTest uses
// it only to start the threads of its own ThreadWithParam, which these tests
// do not use; a spin on an atomic flag does the job.
#pragma once

#include <atomic>

namespace testing::internal {

class Notification {
 public:
  Notification() = default;
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;
  void Notify() { notified_.store(true, std::memory_order_release); }
  void WaitForNotification() {
    while (!notified_.load(std::memory_order_acquire)) {
    }
  }

 private:
  std::atomic<bool> notified_{false};
};

}  // namespace testing::internal

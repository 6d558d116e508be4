// Threads on the host: std::thread.
#include "platform/threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/exceptions.h"
#include "platform/messages.h"

namespace sfx {

// Runs work on std::thread and provides a semaphore that turns to the system object just when a
// thread must wait or be woken. RunInParallel uses the calling thread as worker 0 and joins the
// rest before it reports an error, while WorkerThread owns one thread that its destructor joins.
// In Semaphore an atomic count decides who waits, and the system semaphore starts at zero to carry
// the wake-ups.
int ProcessorCount() { return std::max(1, int(std::thread::hardware_concurrency())); }

void RunInParallel(int workers, const std::function<void(int worker)>& work) {
  if (workers < 1) return;
  std::vector<std::exception_ptr> errors(static_cast<size_t>(workers));
  std::atomic<int> firstFailed{-1};
  auto run = [&](int worker) {
    try {
      work(worker);
    } catch (...) {
      errors[size_t(worker)] = std::current_exception();
      int none = -1;
      // Keeps the first failure to be recorded: a later exchange no longer finds -1 and changes
      // nothing.
      firstFailed.compare_exchange_strong(none, worker);
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(size_t(workers - 1));
  std::string startFailure;
  for (int worker = 1; worker < workers && startFailure.empty(); ++worker) {
    try {
      threads.emplace_back(run, worker);
    } catch (const std::system_error& e) {
      startFailure = e.what();
    }
  }
  if (startFailure.empty()) run(0);
  // The threads refer to locals of this function, so they must end before a throw leaves it.
  for (std::thread& thread : threads) thread.join();
  if (!startFailure.empty()) throw Exception(Format(msg::kThreadStart, startFailure));
  if (firstFailed >= 0) std::rethrow_exception(errors[size_t(firstFailed.load())]);
}

void SleepMilliseconds(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(std::max(ms, 0))); }

WorkerThread::WorkerThread(void (*run)(void*) noexcept, void* argument) : run_(run), argument_(argument) {
  try {
    thread_ = new std::thread(run_, argument_);
  } catch (const std::system_error& e) {
    throw Exception(Format(msg::kThreadStart, e.what()));
  }
}

WorkerThread::~WorkerThread() {
  auto* thread = static_cast<std::thread*>(thread_);
  thread->join();
  delete thread;
}

// The wake-ups, counted under a lock. Not std::counting_semaphore: GCC's
// C++ library (GCC 12 here) can miss a release that meets an acquire about
// to wait, and that thread then sleeps for ever (GCC bugs 98033 and 104928;
// pack's workers met it at the lock of their shared records).
class SystemSemaphore {
 public:
  void release() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      ++wakeUps_;
    }
    woken_.notify_one();
  }
  void acquire() {
    std::unique_lock<std::mutex> hold(lock_);
    woken_.wait(hold, [this] { return wakeUps_ > 0; });
    --wakeUps_;
  }

 private:
  std::mutex lock_;
  std::condition_variable woken_;
  int wakeUps_ = 0;
};

Semaphore::Semaphore(int count) : count_(count), system_(new SystemSemaphore) {}

Semaphore::~Semaphore() { delete static_cast<SystemSemaphore*>(system_); }

void Semaphore::Release() {
  // A negative old count is the number of waiting threads: from -2, this wakes one and leaves -1.
  if (count_.fetch_add(1, std::memory_order_acq_rel) < 0) static_cast<SystemSemaphore*>(system_)->release();
}

void Semaphore::Acquire() {
  if (count_.fetch_sub(1, std::memory_order_acq_rel) <= 0) static_cast<SystemSemaphore*>(system_)->acquire();
}

}  // namespace sfx

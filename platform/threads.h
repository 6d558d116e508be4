// Threads: for the authoring side the processor count, running workers side
// by side, and sleeping; for the stub's extraction threads that live beside
// the caller and semaphores to hand work over. Implemented on std::thread on
// the host (platform/host) and on CreateThread on Windows (platform/win32),
// so that nothing above the platform needs the C++ library's threads.
// Nothing here locks: workers share data through std::atomic, through parts
// of the data that only one of them touches, or hand it over through a
// Semaphore.
#pragma once

#include <atomic>
#include <functional>

namespace sfx {

// The number of processors of the machine; at least 1.
int ProcessorCount();

// Runs work(0), work(1), ..., work(workers - 1) at the same time, each on a
// thread of its own (work(0) on the calling thread), and returns when all of
// them have ended; workers < 1 runs nothing. An exception that leaves a
// worker is caught on its thread; once all have ended, the first one caught
// is thrown again in the caller. When a thread cannot be started, the
// workers already running are waited for and Exception "Cannot start a
// thread: <reason>" is thrown (the workers not started do not run).
void RunInParallel(int workers, const std::function<void(int worker)>& work);

// Suspends the calling thread for about ms milliseconds (at least 0).
void SleepMilliseconds(int ms);

// One thread beside the caller, running run(argument) to its end. run must
// let no exception leave it (it is noexcept). The destructor waits for it.
// Fails with Exception "Cannot start a thread: <reason>"; nothing runs then.
class WorkerThread {
 public:
  WorkerThread(void (*run)(void* argument) noexcept, void* argument);
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

 private:
  friend struct WorkerStart;
  void (*run_)(void*) noexcept;
  void* argument_;
  void* thread_ = nullptr;  // the system's, or the host's std::thread
};

// A counting semaphore: Release adds one, Acquire waits until it can take
// one. While no thread waits, both stay out of the system (an atomic count);
// only a wait, and the release that ends one, are system calls. Fails to
// construct with Exception "Cannot start a thread: <reason>" when the system
// has no semaphore to give.
class Semaphore {
 public:
  explicit Semaphore(int count);
  ~Semaphore();
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;
  void Release();
  void Acquire();

 private:
  std::atomic<int> count_;  // below 0: that many threads wait, or are about to
  void* system_ = nullptr;  // the system's semaphore, counting wake-ups
};

}  // namespace sfx

// Threads on Windows: CreateThread, WaitForSingleObject, GetSystemInfo, Sleep,
// and semaphores (CreateSemaphoreA, ReleaseSemaphore).
// No C++ exception may leave a thread procedure (the i686 runtime cannot
// unwind through the system's frames), so each worker's is caught inside it.
#include "platform/threads.h"

#include "platform/exceptions.h"
#include "platform/messages.h"
#include "platform/os.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <exception>
#include <vector>

namespace sfx {
namespace {

// One for each index. Only the thread that runs it writes error, and RunInParallel reads that
// after its waits, so it needs no lock; firstFailed is shared by all of them.
struct Worker {
  const std::function<void(int)>* work;
  int index;
  std::exception_ptr error;
  std::atomic<int>* firstFailed;
};

void RunWorker(Worker& worker) {
  try {
    (*worker.work)(worker.index);
  } catch (...) {
    worker.error = std::current_exception();
    int none = -1;
    // Succeeds only while the value is still -1. If worker 3 fails first and then worker 1, it
    // stays 3, and worker 1's exception is not passed on.
    worker.firstFailed->compare_exchange_strong(none, worker.index);
  }
}

DWORD WINAPI ThreadProc(LPVOID parameter) {
  RunWorker(*static_cast<Worker*>(parameter));
  return 0;
}

}  // namespace

int ProcessorCount() {
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? int(info.dwNumberOfProcessors) : 1;
}

// Worker 0 runs on the calling thread, the others on threads of their own, and the call returns or
// throws only after every started thread has ended.
void RunInParallel(int workers, const std::function<void(int worker)>& work) {
  if (workers < 1) return;
  std::atomic<int> firstFailed{-1};
  std::vector<Worker> state(static_cast<size_t>(workers));
  for (int i = 0; i < workers; ++i) state[size_t(i)] = Worker{&work, i, nullptr, &firstFailed};
  std::vector<HANDLE> threads;
  // Room for all handles is taken before the first thread starts, so push_back cannot throw while
  // threads are using state and firstFailed on this stack.
  threads.reserve(size_t(workers - 1));
  DWORD startFailure = 0;
  for (int i = 1; i < workers; ++i) {
    HANDLE thread = ::CreateThread(nullptr, 0, ThreadProc, &state[size_t(i)], 0, nullptr);
    if (thread == nullptr) {
      startFailure = ::GetLastError();
      break;
    }
    threads.push_back(thread);
  }
  // Skipped when a thread could not be started. With 4 workers and a failure at i = 2, worker 1
  // still runs to its end and is waited for, then the start failure is thrown.
  if (threads.size() == size_t(workers - 1)) RunWorker(state[0]);
  for (HANDLE thread : threads) {
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
  }
  if (threads.size() != size_t(workers - 1)) throw Exception(Format(msg::kThreadStart, os::ErrorText(startFailure)));
  if (firstFailed >= 0) std::rethrow_exception(state[size_t(firstFailed.load())].error);
}

// A negative value must not reach Sleep: -1 would become 0xFFFFFFFF, which is INFINITE.
void SleepMilliseconds(int ms) { ::Sleep(DWORD(ms > 0 ? ms : 0)); }

struct WorkerStart {
  static DWORD WINAPI Proc(LPVOID parameter) {
    const auto* worker = static_cast<const WorkerThread*>(parameter);
    worker->run_(worker->argument_);
    return 0;
  }
};

WorkerThread::WorkerThread(void (*run)(void*) noexcept, void* argument) : run_(run), argument_(argument) {
  // The new thread may run before this constructor returns, so run_ and argument_ are set in the
  // initialiser list. It is given this, so the object must stay where it is.
  thread_ = ::CreateThread(nullptr, 0, WorkerStart::Proc, this, 0, nullptr);
  if (thread_ == nullptr) throw Exception(Format(msg::kThreadStart, os::ErrorText(::GetLastError())));
}

// Waits without telling the thread to stop, so run must come to an end or this blocks for good.
WorkerThread::~WorkerThread() {
  ::WaitForSingleObject(thread_, INFINITE);
  ::CloseHandle(thread_);
}

Semaphore::Semaphore(int count) : count_(count) {
  // Starts at 0 whatever count is: count_ keeps the free places, and the system object only wakes
  // waiters.
  system_ = ::CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, nullptr);
  if (system_ == nullptr) throw Exception(Format(msg::kThreadStart, os::ErrorText(::GetLastError())));
}

Semaphore::~Semaphore() { ::CloseHandle(system_); }

void Semaphore::Release() {
  // The value before the addition tells whether anyone waits: at -2 two do, and one is woken; at 0
  // or more no system call is made.
  if (count_.fetch_add(1, std::memory_order_acq_rel) < 0) ::ReleaseSemaphore(system_, 1, nullptr);
}

void Semaphore::Acquire() {
  // From 1 the place is taken at once; from 0 the count goes to -1 and the thread waits. A Release
  // that comes before the wait is not lost, as the system semaphore holds it.
  if (count_.fetch_sub(1, std::memory_order_acq_rel) <= 0) ::WaitForSingleObject(system_, INFINITE);
}

}  // namespace sfx

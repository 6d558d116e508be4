// Threads for the authoring side: the processor count, running workers side
// by side, and sleeping. Implemented on std::thread on the host
// (platform/host) and on CreateThread on Windows (platform/win32), so that
// nothing above the platform needs the C++ library's threads. Nothing here
// locks: workers share data through std::atomic or through parts of the data
// that only one of them touches.
#pragma once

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

}  // namespace sfx

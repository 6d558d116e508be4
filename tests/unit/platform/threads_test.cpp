// RunInParallel, ProcessorCount, SleepMilliseconds, WorkerThread and
// Semaphore, on whichever backend the build has: std::thread on the host,
// CreateThread under Wine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "platform/exceptions.h"
#include "platform/threads.h"

namespace sfx {
namespace {

using Clock = std::chrono::steady_clock;

// Waits until every one of `count` workers has arrived, or until the timeout
// has passed; true when all arrived. Only workers that run at the same time
// can all pass it.
bool Barrier(std::atomic<int>& arrived, int count, std::chrono::milliseconds timeout) {
  ++arrived;
  const auto until = Clock::now() + timeout;
  while (arrived.load() < count) {
    if (Clock::now() > until) return false;
    SleepMilliseconds(1);
  }
  return true;
}

TEST(Threads, ProcessorCountIsTheSystemsOwn) {
  // What the system tells every program: NUMBER_OF_PROCESSORS on Windows,
  // the processors online elsewhere.
#ifdef _WIN32
  const char* told = std::getenv("NUMBER_OF_PROCESSORS");
  ASSERT_NE(told, nullptr);
  const int expected = std::atoi(told);
#else
  const int expected = int(::sysconf(_SC_NPROCESSORS_ONLN));
#endif
  ASSERT_GE(expected, 1);
  EXPECT_EQ(ProcessorCount(), expected);
}

TEST(Threads, EveryWorkerRunsOnceWithItsIndex) {
  for (int workers : {1, 2, 3, 7, 16, 40}) {
    std::unique_ptr<std::atomic<int>[]> runs(new std::atomic<int>[size_t(workers)]);
    for (int i = 0; i < workers; ++i) runs[size_t(i)] = 0;
    std::atomic<int> outOfRange{0};
    RunInParallel(workers, [&](int worker) {
      if (worker < 0 || worker >= workers)
        ++outOfRange;
      else
        ++runs[size_t(worker)];
    });
    EXPECT_EQ(outOfRange.load(), 0) << workers << " workers";
    for (int i = 0; i < workers; ++i) EXPECT_EQ(runs[size_t(i)].load(), 1) << "worker " << i << " of " << workers;
  }
}

TEST(Threads, NoWorkersRunNothing) {
  std::atomic<int> runs{0};
  RunInParallel(0, [&](int) { ++runs; });
  RunInParallel(-3, [&](int) { ++runs; });
  EXPECT_EQ(runs.load(), 0);
}

TEST(Threads, WorkersRunAtTheSameTime) {
  for (int workers : {2, 8, 24}) {
    std::atomic<int> arrived{0}, passed{0};
    RunInParallel(workers, [&](int) {
      if (Barrier(arrived, workers, std::chrono::seconds(20))) ++passed;
    });
    EXPECT_EQ(passed.load(), workers) << workers << " workers";
  }
}

TEST(Threads, ReturnsOnlyWhenAllWorkersHaveEnded) {
  std::atomic<int> ended{0};
  RunInParallel(6, [&](int worker) {
    SleepMilliseconds(worker * 20);
    ++ended;
  });
  EXPECT_EQ(ended.load(), 6);
}

TEST(Threads, AWorkersExceptionReachesTheCallerAfterAllHaveEnded) {
  for (int thrower : {0, 3}) {  // the calling thread's worker and another
    std::atomic<int> ended{0};
    try {
      RunInParallel(5, [&](int worker) {
        if (worker == thrower) throw EReadError("worker " + std::to_string(worker));
        SleepMilliseconds(50);
        ++ended;
      });
      ADD_FAILURE() << "no exception from worker " << thrower;
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message(), "worker " + std::to_string(thrower));
    }
    EXPECT_EQ(ended.load(), 4) << "thrower " << thrower;
  }
}

TEST(Threads, TheFirstExceptionCaughtIsTheOneThrownAgain) {
  // Worker 4 throws first; worker 1 throws only once that has happened, and
  // worker 0 after worker 1.
  std::atomic<int> thrown{0};
  auto waitFor = [&](int count) {
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (thrown.load() < count && Clock::now() < until) SleepMilliseconds(1);
  };
  try {
    RunInParallel(6, [&](int worker) {
      if (worker == 4) {
        ++thrown;
        throw Exception("four");
      }
      if (worker == 1) {
        waitFor(1);
        SleepMilliseconds(200);
        ++thrown;
        throw Exception("one");
      }
      if (worker == 0) {
        waitFor(2);
        SleepMilliseconds(200);
        throw Exception("zero");
      }
    });
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "four");
  }
}

TEST(Threads, ForeignExceptionsPassUnchanged) {
  EXPECT_THROW(RunInParallel(3, [](int worker) {
                 if (worker == 2) throw 42;
               }),
               int);
}

TEST(Threads, SleepReturnsAndLetsTheOtherWorkersRun) {
  // One worker sleeps in turns until the other has run, as the pack writer
  // waits for its coders; a sleep that never returned, or held the processor,
  // would make it give up (the bound is of turns, not of time).
  std::atomic<bool> ran{false};
  std::atomic<int> turns{0};
  RunInParallel(2, [&](int worker) {
    if (worker == 1) {
      ran = true;
      return;
    }
    while (!ran && turns < 100000) {
      SleepMilliseconds(1);
      ++turns;
    }
  });
  EXPECT_TRUE(ran.load());
  EXPECT_LT(turns.load(), 100000);
  // No wait at all, and a negative one counts as none.
  for (int ms : {0, -5}) SleepMilliseconds(ms);
}

// A producer and a consumer handing items over through two semaphores, as
// the extraction's writer does: every item arrives once, in order, and the
// producer never runs more than `slots` items ahead.
struct Handover {
  static constexpr int kItems = 3000;
  static constexpr int kSlots = 3;
  Semaphore full{0}, free{kSlots};
  int ring[kSlots] = {};
  std::atomic<int> produced{0};
  int received = 0;
  bool inOrder = true;
  bool tooFarAhead = false;

  static void Consume(void* self) noexcept {
    auto& h = *static_cast<Handover*>(self);
    for (int i = 0; i < kItems; ++i) {
      h.full.Acquire();
      if (h.ring[i % kSlots] != i) h.inOrder = false;
      if (h.produced.load() > i + 1 + kSlots) h.tooFarAhead = true;
      ++h.received;
      h.free.Release();
    }
  }
};

TEST(Threads, SemaphoresHandItemsOverInOrder) {
  Handover h;
  {
    WorkerThread consumer(&Handover::Consume, &h);
    for (int i = 0; i < Handover::kItems; ++i) {
      h.free.Acquire();
      h.ring[i % Handover::kSlots] = i;
      ++h.produced;
      h.full.Release();
    }
  }  // waits for the consumer
  EXPECT_EQ(h.received, Handover::kItems);
  EXPECT_TRUE(h.inOrder);
  EXPECT_FALSE(h.tooFarAhead);
}

// Many threads releasing and many acquiring one semaphore at once: every
// release is taken, and no acquire waits for ever for a release that came
// while it was about to wait (a lost wake-up shows as a test that never ends).
// And a semaphore of one as the lock of many threads: each turn alone.
TEST(Threads, ManyThreadsMeetAtASemaphore) {
  constexpr int kPairs = 8;
#ifdef _WIN32
  constexpr int kTurns = 1000;  // under Wine each wait is a round trip to its server
#else
  constexpr int kTurns = 50000;
#endif
  Semaphore items{0};
  std::atomic<int64_t> taken{0};
  RunInParallel(2 * kPairs, [&](int worker) {
    for (int i = 0; i < kTurns; ++i) {
      if (worker % 2) {
        items.Release();
      } else {
        items.Acquire();
        ++taken;
      }
    }
  });
  EXPECT_EQ(taken.load(), int64_t(kPairs) * kTurns);

  Semaphore lock{1};
  int64_t count = 0;
  std::atomic<int> inside{0};
  std::atomic<bool> together{false};
  RunInParallel(2 * kPairs, [&](int) {
    for (int i = 0; i < kTurns; ++i) {
      lock.Acquire();
      if (++inside > 1) together = true;
      ++count;
      --inside;
      lock.Release();
    }
  });
  EXPECT_EQ(count, int64_t(2 * kPairs) * kTurns);
  EXPECT_FALSE(together.load());
}

TEST(Threads, AnAcquireTakesWhatIsCountedAndThenWaitsForARelease) {
  // Two counted at the start and one released before: the worker takes three
  // at once, then waits at the fourth until the caller releases it; the
  // destructor waits for its end.
  struct State {
    Semaphore s{2};
    std::atomic<int> taken{0};
    static void Run(void* self) noexcept {
      auto& state = *static_cast<State*>(self);
      for (int i = 0; i < 4; ++i) {
        state.s.Acquire();
        ++state.taken;
      }
    }
  } state;
  state.s.Release();
  {
    WorkerThread worker(&State::Run, &state);
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (state.taken.load() < 3 && Clock::now() < until) SleepMilliseconds(1);
    EXPECT_EQ(state.taken.load(), 3);
    SleepMilliseconds(50);
    EXPECT_EQ(state.taken.load(), 3);
    state.s.Release();
  }
  EXPECT_EQ(state.taken.load(), 4);
}

}  // namespace
}  // namespace sfx

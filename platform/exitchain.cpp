// The exit chain and the halt.
#include "platform/exitchain.h"

#include "platform/os.h"

namespace sfx {
namespace {
// Keeps the head of the exit chain in one variable, which the halt runs until empty before it ends
// the process.
ExitProcedure current = nullptr;
}

ExitProcedure ExitProc() { return current; }

void SetExitProc(ExitProcedure procedure) { current = procedure; }

void RunExitChain() {
  while (ExitProcedure procedure = current) {
    // Clearing after the call would wipe the entry that the procedure has just put back.
    current = nullptr;
    procedure();
  }
}

void Halt(int exitCode) {
  RunExitChain();
  os::ExitProcess(uint32_t(exitCode));
}

}  // namespace sfx

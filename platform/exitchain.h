// The exit chain: the clean-up procedures that the halt runs, newest first.
//
// A module that needs clean-up remembers the current entry and puts its own
// procedure in its place; when run, its procedure first puts the remembered
// entry back, then cleans up. The halt runs the current entry until none is
// left, so the chain unwinds step by step:
//
//   static ExitProcedure savedExit;
//   void ModuleExit() { SetExitProc(savedExit); ...clean up... }
//   void ModuleInit() { ...; savedExit = ExitProc(); SetExitProc(&ModuleExit); }
#pragma once

namespace sfx {

using ExitProcedure = void (*)();

ExitProcedure ExitProc();
void SetExitProc(ExitProcedure procedure);

// Runs the chain until it is empty. Each entry runs once: it is taken off
// before it runs.
void RunExitChain();

// The halt: runs the exit chain and ends the process with the exit code.
[[noreturn]] void Halt(int exitCode);

}  // namespace sfx

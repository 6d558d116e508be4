// The program: start-up, the message loop and shutdown.
#pragma once

#include <exception>
#include <string>

namespace sfx {

// Start-up steps 1 to 5: the framework, the codec's table (last of the
// module initialisations), the status window from "TFORM1", shown.
void StartUp();
// The "Application Error" text of a failed start-up.
std::string StartupErrorText(const std::exception& error);
// The whole run: start-up, the message loop, the halt. Never returns.
[[noreturn]] void ProgramMain();

}  // namespace sfx

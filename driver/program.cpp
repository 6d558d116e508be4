// Start-up in its fixed order, the message loop, and the two ways of ending.
#include "driver/program.h"

#include "compression/lzrw1kh.h"
#include "driver/main_form.h"
#include "platform/application.h"
#include "platform/exceptions.h"
#include "platform/exitchain.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/os.h"

namespace sfx {

// Takes the program from first call to exit code. ProgramMain runs StartUp and the message loop
// and halts with 0; if start-up throws, it shows the text from StartupErrorText and halts with 1.
// The form must exist before TakeCarriedTexts uses its panels, and gets those texts before Show.
void StartUp() {
  InitFramework();
  AllocateMatchTable();
  Application->Initialize();
  Application->CreateForm(Form1);
  TakeCarriedTexts(*Form1);
  Form1->Show();
}

std::string StartupErrorText(const std::exception& error) {
  const std::string message = ErrorMessage(error);
  const std::string module = ExtractFileName(os::ModuleFileName()).substr(0, 63);
  const auto* framework = dynamic_cast<const Exception*>(&error);
  const std::string address = AddressText(framework ? framework->Address() : nullptr);
  // A period is added only where one is lacking: "Disk full" gets one, "Disk full." and an empty
  // message do not.
  const char* stop = !message.empty() && message.back() != '.' ? "." : "";
  return Format(msg::kApplicationErrorFormat, ErrorClassName(error), module, address, message, stop);
}

void ProgramMain() {
  os::RestrictDllSearch();
  try {
    StartUp();
  } catch (const std::exception& error) {
    os::MessageBox(nullptr, StartupErrorText(error), msg::kApplicationErrorTitle,
                   os::MB_OK | os::MB_ICONSTOP | os::MB_TASKMODAL);
    Halt(1);
  }
  Application->Run();
  Halt(0);
}

}  // namespace sfx

// Start-up in its fixed order, the message loop, and the two ways of ending.
#include "driver/program.h"

#include "compression/lzrw1kh.h"
#include "driver/extraction.h"
#include "driver/launch.h"
#include "driver/main_form.h"
#include "platform/application.h"
#include "platform/exceptions.h"
#include "platform/exitchain.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/os.h"

#include <optional>

namespace sfx {

void StartUp() {
  InitFramework();
  AllocateMatchTable();
  Application->Initialize();
  CheckInstaller();
  // A silent run shows no window at all: no status window, no task-bar entry.
  if (ActiveLaunch() && ActiveLaunch()->Record().Has(kLaunchSilent)) return;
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

namespace {
// The launch record, read before anything else; none in an installer packed
// without launch options. A damaged one is a damaged installer.
void ReadLaunchRecord() {
  // Nothing of the resources is read before they are known to lie inside
  // the program; the rest of their check follows at start-up, when a
  // damaged installer is told as the launch record asks.
  if (!os::OwnResourcesInBounds()) DamagedInstaller();
  std::optional<LaunchRecord> record;
  try {
    record = LaunchRecord::ForThisProgram();
  } catch (const Exception&) {
    DamagedInstaller();
  }
  if (record) SetActiveLaunch(new TLaunch(std::move(*record)));
}
}  // namespace

void ProgramMain() {
  os::RestrictDllSearch();
  ReadLaunchRecord();
  TLaunch* launch = ActiveLaunch();
  try {
    StartUp();
  } catch (const std::exception& error) {
    if (launch && launch->Record().Has(kLaunchSilent))
      launch->Fail(InstallerExit::kDamaged, StartupErrorText(error), msg::kApplicationErrorTitle, 0);
    os::MessageBox(nullptr, StartupErrorText(error), msg::kApplicationErrorTitle,
                   os::MB_OK | os::MB_ICONSTOP | os::MB_TASKMODAL);
    Halt(1);
  }
  // Without a window there is no timer: the sequence runs at once.
  if (launch && launch->Record().Has(kLaunchSilent)) launch->RunSilently();
  Application->Run();
  Halt(0);
}

}  // namespace sfx

// The install sequence, run once by the status window's timer.
#include "driver/main_form.h"

#include "driver/extraction.h"
#include "driver/launch.h"
#include "driver/messages.h"
#include "payload/codepage_record.h"
#include "payload/own_resources.h"
#include "payload/texts.h"
#include "platform/application.h"
#include "platform/exceptions.h"
#include "platform/exitchain.h"
#include "platform/files.h"
#include "platform/os.h"

namespace sfx {

TForm1* Form1 = nullptr;

namespace {
const FieldInfo kForm1Fields[] = {
    {"Panel1", &TPanel::classInfo, FieldGet<&TForm1::Panel1>, FieldSet<&TForm1::Panel1>},
    {"Timer1", &TTimer::classInfo, FieldGet<&TForm1::Timer1>, FieldSet<&TForm1::Timer1>},
    {"Panel3", &TPanel::classInfo, FieldGet<&TForm1::Panel3>, FieldSet<&TForm1::Panel3>},
    {"StatusPanel", &TPanel::classInfo, FieldGet<&TForm1::StatusPanel>, FieldSet<&TForm1::StatusPanel>},
};
const MethodInfo kForm1Methods[] = {{"Timer1Timer", MethodCode<&TForm1::Timer1Timer>}};
const ClassInfo* const kForm1Classes[] = {&TPanel::classInfo, &TTimer::classInfo};

}  // namespace

const ClassInfo TForm1::classInfo{.name = "TForm1", .parent = &TForm::classInfo, .fields = kForm1Fields,
                                  .methods = kForm1Methods, .classTable = kForm1Classes,
                                  .factory = &CreateComponent<TForm1>};

void TForm1::Timer1Timer(TObject*) {
  Timer1->SetEnabled(false);
  Timer1->SetInterval(0);
  // Names in UTF-8 reach the file system as such only where Windows runs the
  // installer in code page 65001, as its manifest asks (Windows 10 version
  // 1903 and later): elsewhere they would be written under other names.
  if (CarriedCodePage() == kUtf8CodePage && os::AnsiCodePage() != kUtf8CodePage) {
    const std::string text = Text(TextId::kNeedsUtf8Line1) + "\r\n" + Text(TextId::kNeedsUtf8Line2) + "\r\n\r\n";
    os::MessageBox(nullptr, text, Text(TextId::kBoxTitle),
                   os::MB_OK | os::MB_ICONERROR | os::MB_SYSTEMMODAL | os::MB_SETFOREGROUND);
    Halt(1);
  }
  StatusPanel->SetCaption(Text(TextId::kStatusCopying));
  if (TLaunch* launch = ActiveLaunch()) {
    launch->Run(*this);
    Application->Terminate();
    return;
  }
  ExtractPayload();
  StatusPanel->SetCaption(Text(TextId::kStatusLaunching));
  StatusPanel->Update();
  const std::string setup = TempFolder() + msg::kSetupName;
  if (FileExists(setup)) {
    uint32_t error = 0;
    const intptr_t started =
        os::ShellExecute(nullptr, msg::kOpenVerb, setup, "", ExtractFilePath(setup), os::SW_SHOW, &error);
    if (started <= 32) {
      // Ending quietly here would report a failed start as success.
      os::MessageBox(nullptr,
                     ErrorBoxText(Text(TextId::kSetupFailedLine1),
                                  Format(Text(TextId::kSetupFailedLine2).c_str(), setup, StartFailure(error, setup))),
                     Text(TextId::kBoxTitle), ErrorBoxFlags());
    }
  } else {
    os::MessageBox(
        nullptr,
        ErrorBoxText(Text(TextId::kSetupMissingLine1), Format(Text(TextId::kSetupMissingLine2).c_str(), setup)),
        Text(TextId::kBoxTitle), ErrorBoxFlags());
  }
  Application->Terminate();
}

void CheckInstaller() {
  try {
    CheckOwnResources();
  } catch (const Exception&) {
    DamagedInstaller();
  }
}

void TakeCarriedTexts(TForm1& form) {
  if (auto status = CarriedText(TextId::kWindowStatus)) form.StatusPanel->SetCaption(*status);
  // The two spaces keep the right-aligned line off the window's edge.
  if (auto product = CarriedText(TextId::kWindowProduct)) form.Panel3->SetCaption(*product + "  ");
}

}  // namespace sfx

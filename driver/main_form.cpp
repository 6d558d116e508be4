// The install sequence, run once by the status window's timer.
#include "driver/main_form.h"

#include "driver/messages.h"
#include "payload/checksums.h"
#include "payload/frmfiles.h"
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

// The system's reason for a failed start, its inserts (%1, %2, ...) filled with the file.
std::string StartFailure(uint32_t code, const std::string& file) {
  std::string text = os::ErrorText(code);
  for (size_t at = 0; (at = text.find('%', at)) != std::string::npos;) {
    if (at + 1 < text.size() && text[at + 1] >= '1' && text[at + 1] <= '9') {
      text.replace(at, 2, file);
      at += file.size();
    } else {
      ++at;
    }
  }
  return text;
}

void ErrorBox(const std::string& line1, const std::string& line2) {
  const std::string text = line1 + "\r\n" + line2 + "\r\n" + Text(TextId::kRemoveTempFiles) + "\r\n\r\n";
  os::MessageBox(nullptr, text, Text(TextId::kBoxTitle), os::MB_OK | os::MB_ICONERROR | os::MB_SYSTEMMODAL |
                                                       os::MB_SETFOREGROUND);
}

// The installer is damaged: the box naming what is wrong, then the halt with
// exit code 1; no Setup.exe is started.
[[noreturn]] void DamagedInstaller(const std::string& line2) {
  const std::string text = Text(TextId::kDamagedLine1) + "\r\n" + line2 + "\r\n\r\n";
  os::MessageBox(nullptr, text, Text(TextId::kBoxTitle), os::MB_OK | os::MB_ICONERROR | os::MB_SYSTEMMODAL |
                                                             os::MB_SETFOREGROUND);
  Halt(1);
}

[[noreturn]] void DamagedInstaller() {
  DamagedInstaller(Format(Text(TextId::kDamagedInstallerLine2).c_str(), ExtractFileName(os::ModuleFileName())));
}

// Creates the payload form, which writes every carried file. With a checksum
// record each file is compared as it is written, and the payload as a whole
// once read: what the record does not confirm never reaches Setup.exe.
// Without one, the reading is the plain one and its errors pass on.
void ExtractPayload() {
  std::unique_ptr<TPayloadCheck> check;
  try {
    check = TPayloadCheck::ForThisProgram();
  } catch (const Exception&) {
    DamagedInstaller();
  }
  try {
    TFrmFiles* frmFiles = nullptr;
    Application->CreateForm(frmFiles);
    delete frmFiles;
  } catch (const Exception&) {
    if (!check) throw;
    if (!check->DamagedFile().empty()) DamagedInstaller(Format(Text(TextId::kDamagedFileLine2).c_str(), check->DamagedFile()));
    // A payload that reads as its record says but fails (a file that cannot
    // be written) fails as without a record.
    if (check->PayloadIntact()) throw;
    DamagedInstaller();
  }
  if (check && !check->PayloadComplete()) DamagedInstaller();
}
}  // namespace

const ClassInfo TForm1::classInfo{.name = "TForm1", .parent = &TForm::classInfo, .fields = kForm1Fields,
                                  .methods = kForm1Methods, .classTable = kForm1Classes,
                                  .factory = &CreateComponent<TForm1>};

void TForm1::Timer1Timer(TObject*) {
  Timer1->SetEnabled(false);
  Timer1->SetInterval(0);
  StatusPanel->SetCaption(Text(TextId::kStatusCopying));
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
      ErrorBox(Text(TextId::kSetupFailedLine1),
               Format(Text(TextId::kSetupFailedLine2).c_str(), setup, StartFailure(error, setup)));
    }
  } else {
    ErrorBox(Text(TextId::kSetupMissingLine1), Format(Text(TextId::kSetupMissingLine2).c_str(), setup));
  }
  Application->Terminate();
}

void TakeCarriedTexts(TForm1& form) {
  if (auto status = CarriedText(TextId::kWindowStatus)) form.StatusPanel->SetCaption(*status);
  // The two spaces keep the right-aligned line off the window's edge.
  if (auto product = CarriedText(TextId::kWindowProduct)) form.Panel3->SetCaption(*product + "  ");
}

}  // namespace sfx

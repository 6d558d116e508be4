// The extraction of the payload with its check, and the installer's box texts.
#include "driver/extraction.h"

#include <memory>

#include "driver/launch.h"
#include "payload/checksums.h"
#include "payload/frmfiles.h"
#include "payload/texts.h"
#include "payload/zstd_payload.h"
#include "platform/application.h"
#include "platform/exceptions.h"
#include "platform/exitchain.h"
#include "platform/files.h"
#include "platform/os.h"

namespace sfx {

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

uint32_t ErrorBoxFlags() { return os::MB_OK | os::MB_ICONERROR | os::MB_SYSTEMMODAL | os::MB_SETFOREGROUND; }

std::string ErrorBoxText(const std::string& line1, const std::string& line2) {
  return line1 + "\r\n" + line2 + "\r\n" + Text(TextId::kRemoveTempFiles) + "\r\n\r\n";
}

std::string DamagedText(const std::string& line2) { return Text(TextId::kDamagedLine1) + "\r\n" + line2 + "\r\n\r\n"; }

void DamagedInstaller(const std::string& line2) {
  if (TLaunch* launch = ActiveLaunch(); launch && launch->Unattended())
    launch->Fail(InstallerExit::kDamaged, DamagedText(line2), Text(TextId::kBoxTitle), ErrorBoxFlags());
  os::MessageBox(nullptr, DamagedText(line2), Text(TextId::kBoxTitle), ErrorBoxFlags());
  Halt(1);
}

void DamagedInstaller() {
  DamagedInstaller(Format(Text(TextId::kDamagedInstallerLine2).c_str(), ExtractFileName(os::ModuleFileName())));
}

void ExtractPayload() {
  std::unique_ptr<TPayloadCheck> check;
  try {
    check = TPayloadCheck::ForThisProgram();
  } catch (const Exception&) {
    DamagedInstaller();
  }
  // A zstd payload is read through one decoder for all its compressed files.
  TZstdPayload zstd;
  try {
    zstd.Start();
    TFrmFiles* frmFiles = nullptr;
    Application->CreateForm(frmFiles);
    delete frmFiles;
    zstd.Finish();
  } catch (const Exception&) {
    if (!check) throw;
    if (!check->DamagedFile().empty())
      DamagedInstaller(Format(Text(TextId::kDamagedFileLine2).c_str(), check->DamagedFile()));
    // A payload that reads as its record says but fails (a file that cannot
    // be written) fails as without a record.
    if (check->PayloadIntact() && !zstd.RecordDamaged()) throw;
    DamagedInstaller();
  }
  if (check && !check->PayloadComplete()) DamagedInstaller();
}

}  // namespace sfx

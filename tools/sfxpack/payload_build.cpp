// The authoring path: a payload form in design mode, its file sources, the writer.
#include "tools/sfxpack/payload_build.h"

#include <memory>

#include "payload/filesrc.h"
#include "payload/frmfiles.h"
#include "platform/exceptions.h"
#include "platform/filer.h"
#include "platform/files.h"

namespace sfx {

void WritePayload(const std::vector<PackFile>& files, TStream& output) {
  std::unique_ptr<TFrmFiles> form(new TFrmFiles(nullptr));
  // Design mode first, so that the file sources are created in it and store their files.
  form->SetDesigning(true);
  form->SetName("FrmFiles");
  form->SetBounds(319, 318, 340, 246);
  form->SetCaption("Files");
  for (size_t i = 0; i < files.size(); ++i) {
    const PackFile& file = files[i];
    if (!FileExists(file.path)) throw EFOpenError("Cannot open file " + file.path + ": no such file");
    auto* source = new TFileSource(form.get());
    source->SetName("FileSource" + std::to_string(i + 1));
    source->SetCompress(file.compress);
    source->SetFileName(file.path);
    // On this side "/" separates folders too.
    std::string name = file.extractedName;
    if (name.empty()) name = ExtractFileName(file.path.substr(file.path.find_last_of('/') + 1));
    source->SetExtractedFileName(name);
    // Laid out on a grid inside the form, as a designer would place them.
    source->SetDesignPosition(int16_t(8 + (i % 6) * 32), int16_t(8 + (i / 6 % 6) * 32));
  }
  WriteComponent(output, form.get());
}

}  // namespace sfx

// The payload form's description: its published fields and class table.
#include "payload/frmfiles.h"

namespace sfx {
namespace {
// Describes TFrmFiles through static tables, so that its fields can be found by name and set
// through accessors, its component class looked up and the form itself created, with one ClassInfo
// tying them together.
#define SFX_FILE_SOURCE_FIELD(n)                                                     \
  FieldInfo {                                                                         \
    "FileSource" #n, &TFileSource::classInfo, FieldGet<&TFrmFiles::FileSource##n>,   \
        FieldSet<&TFrmFiles::FileSource##n>                                           \
  }
// SFX_FILE_SOURCE_FIELD(3) pairs the text "FileSource3" with the accessors of the member
// FileSource3, so a new field needs both its member and a row here.
const FieldInfo kFrmFilesFields[] = {
    SFX_FILE_SOURCE_FIELD(1),  SFX_FILE_SOURCE_FIELD(2),  SFX_FILE_SOURCE_FIELD(3),  SFX_FILE_SOURCE_FIELD(4),
    SFX_FILE_SOURCE_FIELD(5),  SFX_FILE_SOURCE_FIELD(6),  SFX_FILE_SOURCE_FIELD(7),  SFX_FILE_SOURCE_FIELD(8),
    SFX_FILE_SOURCE_FIELD(9),  SFX_FILE_SOURCE_FIELD(10), SFX_FILE_SOURCE_FIELD(11), SFX_FILE_SOURCE_FIELD(12),
    SFX_FILE_SOURCE_FIELD(13), SFX_FILE_SOURCE_FIELD(14), SFX_FILE_SOURCE_FIELD(15),
};
#undef SFX_FILE_SOURCE_FIELD
const ClassInfo* const kFrmFilesClasses[] = {&TFileSource::classInfo};
}  // namespace

const ClassInfo TFrmFiles::classInfo{.name = "TFrmFiles", .parent = &TForm::classInfo, .fields = kFrmFilesFields,
                                     .classTable = kFrmFilesClasses, .factory = &CreateComponent<TFrmFiles>};

}  // namespace sfx

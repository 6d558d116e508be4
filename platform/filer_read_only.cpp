// The write callbacks of the framework's own value declarations in a program
// that only reads forms: there are none.
//
// Compiled into such a program itself, never into a library: defining the
// *WriteSide functions here keeps the linker from taking filer_write_side.cpp,
// and with it the writer's typed writes, from the framework's library.
#include "platform/filer.h"
#include "platform/forms.h"

namespace sfx {

FilerProc<TWriter> TComponent::LeftWriteSide() { return {}; }
FilerProc<TWriter> TComponent::TopWriteSide() { return {}; }
FilerProc<TWriter> TForm::PixelsPerInchWriteSide() { return {}; }
FilerProc<TWriter> TForm::TextHeightWriteSide() { return {}; }

}  // namespace sfx

// The write callbacks of the framework's own value declarations: Left and
// Top of every component, PixelsPerInch and TextHeight of forms.
//
// A file of its own, so that a program that only reads forms links none of
// them, nor the writer behind them: the installer defines the *WriteSide
// functions itself (filer_read_only.cpp), and then the linker never takes
// this file from the library.
#include "platform/filer.h"
#include "platform/forms.h"
#include "platform/writer.h"

namespace sfx {

FilerProc<TWriter> TComponent::LeftWriteSide() { return Bind<&TComponent::WriteLeft>(this); }
FilerProc<TWriter> TComponent::TopWriteSide() { return Bind<&TComponent::WriteTop>(this); }

// A position is a 16-bit value: -1 is written as 65535 and read back as -1.
void TComponent::WriteLeft(TWriter& writer) { writer.WriteInteger(uint16_t(designLeft_)); }
void TComponent::WriteTop(TWriter& writer) { writer.WriteInteger(uint16_t(designTop_)); }

FilerProc<TWriter> TForm::PixelsPerInchWriteSide() { return Bind<&TForm::WritePixelsPerInch>(this); }
FilerProc<TWriter> TForm::TextHeightWriteSide() { return Bind<&TForm::WriteTextHeight>(this); }

void TForm::WritePixelsPerInch(TWriter& writer) { writer.WriteInteger(pixelsPerInch_); }
void TForm::WriteTextHeight(TWriter& writer) { writer.WriteInteger(textHeight_); }

}  // namespace sfx

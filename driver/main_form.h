// TForm1 (module main): the status window and the install sequence.
#pragma once

#include "platform/controls.h"
#include "platform/forms.h"
#include "platform/timer.h"

namespace sfx {

class TForm1 : public TForm {
  SFX_CLASS(TForm1)
 public:
  explicit TForm1(TComponent* owner) : TForm(owner) {}

  TPanel* Panel1 = nullptr;
  TTimer* Timer1 = nullptr;
  TPanel* Panel3 = nullptr;
  TPanel* StatusPanel = nullptr;

  // OnTimer of Timer1: extracts the payload, starts Setup.exe from the
  // temporary folder or reports it missing, and asks the application to end.
  void Timer1Timer(TObject* sender);
};

extern TForm1* Form1;

// Before the status window is built: the program's own resources checked
// (payload/own_resources.h). Damage shows the damaged-installer box and ends
// the program with exit code 1; nothing is extracted or started.
void CheckInstaller();

// The status window's texts that the installer carries in place of the
// form's own (the first status text and the product line); a text it does
// not carry stays as the form has it.
void TakeCarriedTexts(TForm1& form);

}  // namespace sfx

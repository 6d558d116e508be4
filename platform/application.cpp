// The application object.
#include "platform/application.h"

#include <vector>

#include "platform/exceptions.h"
#include "platform/exitchain.h"
#include "platform/files.h"
#include "platform/timer.h"

namespace sfx {

// Builds the one application object, runs its message loop, reports errors and takes everything
// down through the exit chain. InitFramework puts FrameworkExit on the chain and Run later puts
// Shutdown in front of it, each saving the procedure it displaces. Shutdown therefore destroys the
// forms and other owned components while Application still exists, and FrameworkExit then deletes
// the object itself. Window events for the hidden window arrive in CloseRequested, TimerFired and
// SessionEnding.
TApplication* Application = nullptr;

const ClassInfo TApplication::classInfo{.name = "TApplication", .parent = &TComponent::classInfo};

std::string ErrorMessage(const std::exception& error) {
  if (auto* e = dynamic_cast<const Exception*>(&error)) return e->Message();
  if (dynamic_cast<const std::bad_alloc*>(&error)) return "Out of memory";
  return error.what();
}

const char* ErrorClassName(const std::exception& error) {
  if (auto* e = dynamic_cast<const Exception*>(&error)) return e->ClassName();
  if (dynamic_cast<const std::bad_alloc*>(&error)) return "EOutOfMemory";
  return "Exception";
}

std::string TApplication::DefaultTitle(const std::string& moduleFileName) {
  std::string name = ExtractFileName(moduleFileName);
  name = name.substr(0, name.find('.'));
  // "SETUP.EXE" has become "SETUP" here and turns into "Setup". The size test keeps substr(1) from
  // throwing on an empty name.
  if (name.size() > 1) name = name.substr(0, 1) + os::CharLower(name.substr(1));
  return name;
}

TApplication::TApplication(TComponent* owner) : TComponent(owner) {
  title_ = DefaultTitle(os::ModuleFileName());
  os::WindowCreate create;
  create.kind = os::WindowKind::Application;
  create.text = title_;
  create.client = this;
  const int w = os::ScreenWidth(), h = os::ScreenHeight();
  // Left equals right and top equals bottom, so the window has no area: a 1024 by 768 screen gives
  // {512, 384, 512, 384}.
  create.bounds = {w / 2, h / 2, w / 2, h / 2};
  handle_ = os::CreateWindow(create);
}

TApplication::~TApplication() {
  // The owned components go first: their windows and timers need ours.
  while (ComponentCount() > 0) delete Components(ComponentCount() - 1);
  if (handle_) os::DestroyWindow(handle_);
  handle_ = nullptr;
}

namespace {
ExitProcedure savedShutdownExit = nullptr;
ExitProcedure savedFrameworkExit = nullptr;

// The framework's own clean-up: the application object and its window.
void FrameworkExit() {
  SetExitProc(savedFrameworkExit);
  delete Application;
  Application = nullptr;
}
}  // namespace

void InitFramework() {
  // A second call must not save FrameworkExit as its own predecessor, which would make the chain a
  // ring.
  if (Application) return;
  Application = new TApplication(nullptr);
  savedFrameworkExit = ExitProc();
  SetExitProc(&FrameworkExit);
}

void TApplication::Shutdown() {
  SetExitProc(savedShutdownExit);
  if (!Application) return;
  for (int i = 0; i < Application->ComponentCount(); ++i)
    if (auto* form = dynamic_cast<TForm*>(Application->Components(i)); form && form->Handle())
      os::ShowWindow(form->Handle(), false);
  while (Application->ComponentCount() > 0) delete Application->Components(Application->ComponentCount() - 1);
  // The main form was among the components just deleted, and CloseRequested would otherwise call
  // into it.
  Application->mainForm_ = nullptr;
}

void TApplication::Run() {
  savedShutdownExit = ExitProc();
  SetExitProc(&TApplication::Shutdown);
  if (mainForm_) mainForm_->SetVisible(true);
  while (!terminated_) {
    if (!os::GetMessage())
      terminated_ = true;
    else
      os::DispatchMessage();
  }
}

// Terminated() stays false until the loop in Run takes this message.
void TApplication::Terminate() { os::PostQuitMessage(0); }

void TApplication::HandleException(const std::exception& error) {
  // Done before the EAbort test, so a silent abort also lets go of the mouse.
  if (os::WindowHandle capture = os::GetCapture()) os::CancelCapture(capture);
  if (dynamic_cast<const EAbort*>(&error)) return;
  ShowException(error);
}

void TApplication::ShowException(const std::exception& error) {
  const std::string text = ErrorMessage(error) + ".";
  const os::WindowHandle active = os::GetActiveWindow();
  // The other windows of the program are disabled while the box is up.
  std::vector<os::WindowHandle> disabled;
  for (int i = 0; i < ComponentCount(); ++i) {
    // Forms that are already disabled are left out, so the loop after the box does not enable them
    // by mistake.
    if (auto* form = dynamic_cast<TForm*>(Components(i)); form && form->Handle() &&
                                                            os::IsWindowVisible(form->Handle()) &&
                                                            os::IsWindowEnabled(form->Handle())) {
      os::EnableWindow(form->Handle(), false);
      disabled.push_back(form->Handle());
    }
  }
  os::MessageBox(handle_, text, title_, os::MB_OK | os::MB_ICONSTOP);
  for (os::WindowHandle window : disabled) os::EnableWindow(window, true);
  if (active) os::SetActiveWindow(active);
}

void TApplication::ShowMessage(const std::string& text) { os::ShowMessage(text, title_); }

void TApplication::ShowTaskbarEntry() {
  if (handle_) os::ShowWindow(handle_, true);
}

unsigned TApplication::AllocateTimerId(TTimer* timer) {
  // Ids count up and are not handed out again before the counter wraps, so a late tick for a
  // released timer finds no entry in TimerFired.
  const unsigned id = nextTimerId_++;
  timers_.push_back({id, timer});
  return id;
}

void TApplication::ReleaseTimerId(unsigned id) {
  for (auto it = timers_.begin(); it != timers_.end(); ++it)
    if (it->first == id) {
      timers_.erase(it);
      return;
    }
}

bool TApplication::CloseRequested() {
  try {
    if (mainForm_) mainForm_->Close();
  } catch (const std::exception& e) {
    // The error is reported here and does not travel on into the window code that made the call.
    HandleException(e);
  }
  return false;
}

void TApplication::TimerFired(unsigned id) {
  for (const auto& [timerId, timer] : timers_)
    if (timerId == id) {
      timer->Timer();  // may release timers: the loop ends here
      return;
    }
}

void TApplication::SessionEnding() { Halt(0); }

}  // namespace sfx

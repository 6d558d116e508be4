// TApplication: the hidden application window, form creation, the message
// loop, the end request, the exception report and the program's shutdown.
#pragma once

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "platform/classes.h"
#include "platform/forms.h"
#include "platform/os.h"

namespace sfx {

class TTimer;

class TApplication : public TComponent, private os::WindowClient {
  SFX_CLASS(TApplication)
 public:
  // Computes the title and creates the hidden application window.
  explicit TApplication(TComponent* owner);
  ~TApplication() override;

  // The default title: the program file's name without its folder, cut at
  // its first ".", every character after the first lower-cased by the system.
  static std::string DefaultTitle(const std::string& moduleFileName);
  const std::string& Title() const { return title_; }
  os::WindowHandle Handle() const { return handle_; }
  TForm* MainForm() const { return mainForm_; }

  // Runs the start-up hook (none is set).
  void Initialize() {}

  // Makes a form owned by the application, stores it in reference and reads
  // it from its resource. On failure reference is cleared, the form destroyed
  // and the error passed on. The first form created becomes the main form and
  // gets its window at once.
  template <class T>
  void CreateForm(T*& reference) {
    T* instance = new T(this);
    reference = instance;
    try {
      instance->ReadFormResource();
    } catch (...) {
      reference = nullptr;
      delete instance;
      throw;
    }
    if (!mainForm_) {
      mainForm_ = instance;
      instance->HandleNeeded();
    }
  }

  // The message loop, until the quit message. Adds the application's
  // shutdown to the exit chain first.
  void Run();
  // The end request: posts the quit message and returns.
  void Terminate();
  // The exception report: mouse capture cancelled, EAbort dropped, anything
  // else shown by ShowException.
  void HandleException(const std::exception& error);
  // A box owned by the application window, titled with the title: the
  // message and ".", OK and the stop icon, the other windows disabled meanwhile.
  void ShowException(const std::exception& error);
  // The framework's simple message dialog.
  void ShowMessage(const std::string& text);

  void ShowTaskbarEntry();

  // Timers run on the application window.
  unsigned AllocateTimerId(TTimer* timer);
  void ReleaseTimerId(unsigned id);

 private:
  void Paint(os::WindowClient::Canvas&) override {}
  bool CloseRequested() override;
  void TimerFired(unsigned id) override;
  void SessionEnding() override;
  static void Shutdown();

  std::string title_;
  os::WindowHandle handle_ = nullptr;
  TForm* mainForm_ = nullptr;
  bool terminated_ = false;
  // The live timers by id: a program has one or two.
  std::vector<std::pair<unsigned, TTimer*>> timers_;
  unsigned nextTimerId_ = 1;
};

// The one application object, made by InitFramework.
extern TApplication* Application;

// The framework's start-up: the application object, and its clean-up on the exit chain.
void InitFramework();

// Text of an error for reports: the message of a framework exception, what()
// of any other.
std::string ErrorMessage(const std::exception& error);
const char* ErrorClassName(const std::exception& error);

}  // namespace sfx

// TTimer over the application window's system timers.
#include "platform/timer.h"

#include "platform/application.h"
#include "platform/os.h"

namespace sfx {
namespace {
// The defaults 1 and 1000 equal the initial values of enabled_ and interval_; change them
// together.
const PropInfo kTimerProps[] = {
    OrdProp("Enabled", &BooleanType, OrdGet<&TTimer::Enabled>, OrdSet<&TTimer::SetEnabled>, 1),
    OrdProp("Interval", &IntegerType, OrdGet<&TTimer::Interval>, OrdSet<&TTimer::SetInterval>, 1000),
    EventProp("OnTimer", MethodGet<&TTimer::OnTimer>, MethodSet<&TTimer::SetOnTimer>),
};
}  // namespace

const ClassInfo TTimer::classInfo{.name = "TTimer", .parent = &TComponent::classInfo, .props = kTimerProps,
                                  .factory = &CreateComponent<TTimer>};

TTimer::TTimer(TComponent* owner) : TComponent(owner) {}

TTimer::~TTimer() {
  // With enabled_ false, UpdateTimer can only stop the timer. The id is released after that, once
  // no running timer uses it.
  enabled_ = false;
  UpdateTimer();
  if (id_ && Application) Application->ReleaseTimerId(id_);
}

void TTimer::SetEnabled(bool enabled) {
  // Setting the same value again returns early and so doesn't restart a running interval.
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  UpdateTimer();
}

void TTimer::SetInterval(uint32_t interval) {
  if (interval_ == interval) return;
  interval_ = interval;
  UpdateTimer();
}

void TTimer::SetOnTimer(const TNotifyEvent& handler) {
  onTimer_ = handler;
  UpdateTimer();
}

void TTimer::UpdateTimer() {
  if (!Application) return;
  // A running timer is stopped before the conditions are checked, so a new interval or handler
  // starts afresh.
  if (running_) {
    os::KillTimer(Application->Handle(), id_);
    running_ = false;
  }
  if (enabled_ && interval_ != 0 && onTimer_) {
    // The id is allocated at the first start and reused for later ones, until the destructor
    // releases it.
    if (!id_) id_ = Application->AllocateTimerId(this);
    running_ = os::SetTimer(Application->Handle(), id_, interval_);
  }
}

void TTimer::Timer() {
  try {
    onTimer_(this);
  } catch (const std::exception& e) {
    Application->HandleException(e);
  }
}

}  // namespace sfx

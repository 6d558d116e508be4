// TTimer: a system timer that calls OnTimer every Interval milliseconds.
#pragma once

#include "platform/classes.h"

namespace sfx {

class TTimer : public TComponent {
  SFX_CLASS(TTimer)
 public:
  explicit TTimer(TComponent* owner);
  ~TTimer() override;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  uint32_t Interval() const { return interval_; }
  void SetInterval(uint32_t interval);
  TNotifyEvent OnTimer() const { return onTimer_; }
  void SetOnTimer(const TNotifyEvent& handler);

  // The system timer fired: runs OnTimer; an error goes to the
  // application's exception report.
  void Timer();

 private:
  // The system timer runs while Enabled, Interval is not 0 and OnTimer is set.
  void UpdateTimer();

  bool enabled_ = true;
  uint32_t interval_ = 1000;
  TNotifyEvent onTimer_;
  unsigned id_ = 0;
  bool running_ = false;
};

}  // namespace sfx

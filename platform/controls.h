// Controls: TControl, TWinControl (a control with a window) and TPanel.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/classes.h"
#include "platform/graphics.h"
#include "platform/os.h"

namespace sfx {

enum TAlign : int32_t { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAlignment : int32_t { taLeftJustify, taRightJustify, taCenter };
enum TBevelCut : int32_t { bvNone, bvLowered, bvRaised };

extern const TypeInfo AlignType;
extern const TypeInfo AlignmentType;
extern const TypeInfo BevelCutType;

class TWinControl;

class TControl : public TComponent {
  SFX_CLASS(TControl)
 public:
  explicit TControl(TComponent* owner);
  ~TControl() override;

  int32_t Left() const { return left_; }
  int32_t Top() const { return top_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  void SetLeft(int32_t v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int32_t v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int32_t v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int32_t v) { SetBounds(left_, top_, width_, v); }
  virtual void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);

  TAlign Align() const { return align_; }
  void SetAlign(TAlign align);
  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* parent);
  bool Visible() const { return visible_; }
  virtual void SetVisible(bool visible);
  std::string Caption() const { return caption_; }
  virtual void SetCaption(const std::string& caption);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  TFont* Font() const { return font_.get(); }
  void SetFont(TFont* font) { font_->Assign(*font); }
  // The font used for drawing: the parent's while ParentFont is set.
  const TFont& EffectiveFont() const;
  bool ParentFont() const { return parentFont_; }
  void SetParentFont(bool parentFont);
  bool IsFontStored() const { return !parentFont_; }

  void SetParentComponent(TComponent* parent) override;
  bool IsControl() const override { return true; }
  // Controls publish Left and Top; they replace the design position.
  void DeclareExtraProperties(TFiler& filer) override { (void)filer; }

  // Repaint later.
  virtual void Invalidate() {}

 protected:
  friend class TWinControl;
  virtual void FontChanged();
  int32_t left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  TAlign align_ = alNone;
  TWinControl* parent_ = nullptr;
  bool visible_ = true;
  std::string caption_;
  TColor color_ = clBtnFace;
  std::unique_ptr<TFont> font_;
  bool parentFont_ = true;
};

// A control with a window of its own, which holds other controls.
class TWinControl : public TControl, protected os::WindowClient {
  SFX_CLASS(TWinControl)
 public:
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;

  os::WindowHandle Handle() const { return handle_; }
  bool HandleAllocated() const { return handle_ != nullptr; }
  // Creates the window, and those of the controls on it, when not there yet.
  void HandleNeeded();
  void DestroyHandle();
  // UpdateWindow: carry out the pending repaint now.
  void Update();
  void Invalidate() override;

  int ControlCount() const { return int(controls_.size()); }
  TControl* Controls(int index) const { return controls_[size_t(index)]; }
  int32_t TabOrder() const;
  void SetTabOrder(int32_t order);

  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
  void SetCaption(const std::string& caption) override;
  void SetVisible(bool visible) override;
  void GetChildren(std::vector<TComponent*>& children, const TComponent* root) const override;
  void SetChildOrder(TComponent* child, int order) override;

  // Lays out the controls on this one by their Align, in one pass: called
  // again while that pass runs (a placed control reporting its new bounds),
  // it returns at once.
  void Realign();

 protected:
  friend class TControl;
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);
  virtual void CreateWindowHandle();
  virtual os::Rect ClientRectForAlign() const;
  virtual void PaintWindow(os::WindowClient::Canvas& canvas) { (void)canvas; }
  void FontChanged() override;

  // The window's callbacks; each catches its own errors and hands them to
  // the application's exception report.
  void Paint(os::WindowClient::Canvas& canvas) final;
  bool CloseRequested() override;
  void TimerFired(unsigned id) override;
  void SessionEnding() override;

  os::WindowHandle handle_ = nullptr;
  std::vector<TControl*> controls_;
  bool aligning_ = false;
};

class TPanel : public TWinControl {
  SFX_CLASS(TPanel)
 public:
  explicit TPanel(TComponent* owner);

  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment alignment);
  TBevelCut BevelInner() const { return bevelInner_; }
  void SetBevelInner(TBevelCut bevel);
  TBevelCut BevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(TBevelCut bevel);
  int32_t BevelWidth() const { return bevelWidth_; }
  void SetBevelWidth(int32_t width);
  int32_t BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int32_t width);

 protected:
  os::Rect ClientRectForAlign() const override;
  void PaintWindow(os::WindowClient::Canvas& canvas) override;

 private:
  TAlignment alignment_ = taCenter;
  TBevelCut bevelInner_ = bvNone;
  TBevelCut bevelOuter_ = bvRaised;
  int32_t bevelWidth_ = 1;
  int32_t borderWidth_ = 0;
};

}  // namespace sfx

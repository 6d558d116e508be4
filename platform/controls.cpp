// Controls: layout, windows, painting.
#include "platform/controls.h"

#include <algorithm>

#include "platform/application.h"
#include "platform/exceptions.h"
#include "platform/messages.h"

namespace sfx {

namespace {
// Keeps controls in a tree of parents, lays them out, gives the windowed ones a system window and
// paints panels. The parent link says only where a control sits; its owner destroys it, so both
// sides must undo the link when either goes. A change of bounds, alignment or parent leads to the
// parent's Realign, which places its controls through SetBounds again, while a change of looks
// goes to Invalidate. Windows are made from the parent downwards, since a child window needs its
// parent's handle.
const char* const kAlignNames[] = {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"};
const char* const kAlignmentNames[] = {"taLeftJustify", "taRightJustify", "taCenter"};
const char* const kBevelCutNames[] = {"bvNone", "bvLowered", "bvRaised"};
}  // namespace

// The ordinals come from the order of the name tables, so each table must keep the order of its
// enumeration.
const TypeInfo AlignType{TypeKind::Enumeration, "TAlign", kAlignNames};
const TypeInfo AlignmentType{TypeKind::Enumeration, "TAlignment", kAlignmentNames};
const TypeInfo BevelCutType{TypeKind::Enumeration, "TBevelCut", kBevelCutNames};

// ---------------------------------------------------------------- TControl

namespace {
const PropInfo kControlProps[] = {
    OrdProp("Left", &IntegerType, OrdGet<&TControl::Left>, OrdSet<&TControl::SetLeft>),
    OrdProp("Top", &IntegerType, OrdGet<&TControl::Top>, OrdSet<&TControl::SetTop>),
    OrdProp("Width", &IntegerType, OrdGet<&TControl::Width>, OrdSet<&TControl::SetWidth>),
    OrdProp("Height", &IntegerType, OrdGet<&TControl::Height>, OrdSet<&TControl::SetHeight>),
};
}  // namespace

const ClassInfo TControl::classInfo{.name = "TControl", .parent = &TComponent::classInfo, .props = kControlProps};

TControl::TControl(TComponent* owner) : TComponent(owner), font_(new TFont()) {
  font_->changeOwner = this;
  // The lambda captures nothing, so the font hands the control back as a plain pointer. The
  // callback is how an edit inside the font reaches FontChanged.
  font_->onChange = [](void* self) { static_cast<TControl*>(self)->FontChanged(); };
}

TControl::~TControl() {
  // For a windowed control the TWinControl destructor has already run, so the cast in
  // RemoveControl yields null and only the list entry is left to take away.
  if (parent_) parent_->RemoveControl(this);
}

void TControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  // Unchanged bounds end here, which spares the parent a layout pass.
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  if (parent_) parent_->Realign();
}

void TControl::SetAlign(TAlign align) {
  if (align_ == align) return;
  align_ = align;
  if (parent_) parent_->Realign();
}

void TControl::SetParent(TWinControl* parent) {
  if (parent_ == parent) return;
  // A control placed on itself or on one of its own controls would make a
  // ring: its font, its window and its layout would each follow it forever.
  for (const TControl* up = parent; up; up = up->parent_)
    if (up == this) throw EInvalidOperation(msg::kControlParentCycle);
  // Leaves the old parent before joining the new one, so a control is never in two lists. A null
  // parent just detaches it.
  if (parent_) parent_->RemoveControl(this);
  if (parent) parent->InsertControl(this);
}

void TControl::SetParentComponent(TComponent* parent) {
  // A parent that is not a windowed control is ignored, and the control stays where it was.
  if (auto* control = dynamic_cast<TWinControl*>(parent)) SetParent(control);
}

void TControl::SetVisible(bool visible) { visible_ = visible; }

void TControl::SetCaption(const std::string& caption) {
  if (caption_ == caption) return;
  caption_ = caption;
  Invalidate();
}

void TControl::SetColor(TColor color) {
  if (color_ == color) return;
  color_ = color;
  Invalidate();
}

// Climbs while each control follows its parent's font and stops at the first that does not, or at
// the top of the tree. For a control on a panel that both follow, the font is that of the panel's
// parent.
const TFont& TControl::EffectiveFont() const {
  const TControl* control = this;
  while (control->parentFont_ && control->parent_) control = control->parent_;
  return *control->font_;
}

void TControl::SetParentFont(bool parentFont) {
  if (parentFont_ == parentFont) return;
  parentFont_ = parentFont;
  Invalidate();
}

void TControl::FontChanged() {
  // Without this, EffectiveFont would pass over the font that was just changed and go on using the
  // parent's.
  parentFont_ = false;
  Invalidate();
}

// ---------------------------------------------------------------- TWinControl

const ClassInfo TWinControl::classInfo{.name = "TWinControl", .parent = &TControl::classInfo};

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() {
  // The controls on this one may outlive it for a moment (they are destroyed
  // by their owner): detach them, and their windows go with ours.
  for (TControl* control : controls_) {
    // Cleared so that the control's own destructor does not later call RemoveControl on a parent
    // that no longer exists.
    control->parent_ = nullptr;
    if (auto* win = dynamic_cast<TWinControl*>(control)) win->DestroyHandle();
  }
  controls_.clear();
  DestroyHandle();
}

void TWinControl::InsertControl(TControl* control) {
  controls_.push_back(control);
  control->parent_ = this;
  if (auto* win = dynamic_cast<TWinControl*>(control)) {
    // If this control has no window yet, the child waits: HandleNeeded creates both later, parent
    // first.
    if (HandleAllocated()) win->HandleNeeded();
  }
  Realign();
}

void TWinControl::RemoveControl(TControl* control) {
  // The window goes while the control is still attached. The later Realign hands the freed space
  // to the controls that remain.
  if (auto* win = dynamic_cast<TWinControl*>(control)) win->DestroyHandle();
  std::erase(controls_, control);
  control->parent_ = nullptr;
  Realign();
}

// Counts only the windowed controls ahead of this one: in a list of a plain control, panel A and
// panel B, panel B has tab order 1. Without a parent the answer is -1.
int32_t TWinControl::TabOrder() const {
  if (!parent_) return -1;
  int32_t order = 0;
  for (TControl* control : parent_->controls_) {
    if (control == this) return order;
    if (dynamic_cast<TWinControl*>(control)) ++order;
  }
  return -1;
}

void TWinControl::SetTabOrder(int32_t order) {
  if (!parent_ || order < 0) return;
  // The tab order is the order of windowed controls on the parent.
  std::vector<TControl*>& list = parent_->controls_;
  // The control is taken out first so that it does not count itself. With a plain control, A and B
  // left, order 1 steps past the first two and inserts before B; an order beyond the count ends up
  // last.
  std::erase(list, this);
  int32_t seen = 0;
  auto at = list.begin();
  for (; at != list.end() && seen < order; ++at)
    if (dynamic_cast<TWinControl*>(*at)) ++seen;
  list.insert(at, this);
}

void TWinControl::SetChildOrder(TComponent* child, int order) {
  if (auto* control = dynamic_cast<TControl*>(child); control && control->Parent() == this) {
    // Controls placed here are ordered in controls_, which decides layout and tab order, and not
    // in the owner's component list.
    std::erase(controls_, control);
    order = std::clamp(order, 0, int(controls_.size()));
    controls_.insert(controls_.begin() + order, control);
    return;
  }
  TComponent::SetChildOrder(child, order);
}

void TWinControl::GetChildren(std::vector<TComponent*>& children, const TComponent* root) const {
  // Controls that some other component owns are left out. The rest keep the order of controls_.
  for (TControl* control : controls_)
    if (control->Owner() == root) children.push_back(control);
}

void TWinControl::HandleNeeded() {
  if (handle_) return;
  // Must come before the loop, because the children's CreateWindowHandle does nothing while this
  // handle is null.
  CreateWindowHandle();
  for (TControl* control : controls_)
    if (auto* win = dynamic_cast<TWinControl*>(control)) win->HandleNeeded();
}

void TWinControl::CreateWindowHandle() {
  if (!parent_ || !parent_->Handle()) return;
  os::WindowCreate create;
  create.kind = os::WindowKind::Child;
  create.parent = parent_->Handle();
  // The window layer takes edges, not sizes, so right and bottom are computed from width and
  // height.
  create.bounds = {left_, top_, left_ + width_, top_ + height_};
  create.text = caption_;
  create.client = this;
  handle_ = os::CreateWindow(create);
  if (visible_) os::ShowWindow(handle_, true);
}

void TWinControl::DestroyHandle() {
  if (!handle_) return;
  for (TControl* control : controls_)
    if (auto* win = dynamic_cast<TWinControl*>(control)) win->handle_ = nullptr;  // go with this window
  os::DestroyWindow(handle_);
  handle_ = nullptr;
}

void TWinControl::Update() {
  if (handle_) os::UpdateWindow(handle_);
}

void TWinControl::Invalidate() {
  if (handle_) os::InvalidateWindow(handle_);
}

void TWinControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  // Worked out before the base call, which overwrites the fields being compared.
  const bool changed = left != left_ || top != top_ || width != width_ || height != height_;
  TControl::SetBounds(left, top, width, height);
  if (!changed) return;
  // Uses the fields and not the arguments: the parent's layout pass inside the base call may
  // already have given an aligned control other bounds.
  if (handle_) os::SetWindowBounds(handle_, {left_, top_, left_ + width_, top_ + height_});
  Realign();
}

void TWinControl::SetCaption(const std::string& caption) {
  if (caption_ == caption) return;
  TControl::SetCaption(caption);
  if (handle_) os::SetWindowText(handle_, caption_);
}

void TWinControl::SetVisible(bool visible) {
  TControl::SetVisible(visible);
  if (handle_) os::ShowWindow(handle_, visible);
}

void TWinControl::FontChanged() {
  TControl::FontChanged();
  for (TControl* control : controls_)
    if (control->ParentFont()) control->Invalidate();
}

os::Rect TWinControl::ClientRectForAlign() const { return {0, 0, width_, height_}; }

void TWinControl::Realign() {
  // Placing a control calls back into the alignment of this one (its bounds
  // changed); that call is the pass already running, so it does nothing. One
  // pass per parent and per change keeps layout linear in the controls
  // moved, where letting it recurse runs for ages on a damaged form.
  if (aligning_) return;
  aligning_ = true;
  // Resets the flag on every way out, so an exception from a SetBounds call does not switch layout
  // off for good.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{aligning_};
  os::Rect area = ClientRectForAlign();
  auto place = [&](TAlign which) {
    for (TControl* c : controls_) {
      // Hidden controls take no space, and the others close up over them.
      if (c->Align() != which || !c->Visible()) continue;
      switch (which) {
        case alTop:
          c->SetBounds(area.left, area.top, area.Width(), c->Height());
          area.top += c->Height();
          break;
        case alBottom:
          c->SetBounds(area.left, area.bottom - c->Height(), area.Width(), c->Height());
          area.bottom -= c->Height();
          break;
        case alLeft:
          c->SetBounds(area.left, area.top, c->Width(), area.Height());
          area.left += c->Width();
          break;
        case alRight:
          c->SetBounds(area.right - c->Width(), area.top, c->Width(), area.Height());
          area.right -= c->Width();
          break;
        case alClient:
          // The client control does not shrink the area, so two of them would cover each other.
          // The area can be negative by now: a top control 60 high in a height of 41 leaves -19,
          // which becomes 0.
          c->SetBounds(area.left, area.top, std::max(area.Width(), 0), std::max(area.Height(), 0));
          break;
        case alNone:
          break;
      }
    }
  };
  // The order decides who gets the corners: top and bottom span the full width, and the sides fit
  // between them. In 300 by 200 with 30 at the top, 20 at the bottom and 50 at the left, the
  // client control gets 250 by 150 at (50, 30).
  place(alTop);
  place(alBottom);
  place(alLeft);
  place(alRight);
  place(alClient);
}

void TWinControl::Paint(os::WindowClient::Canvas& canvas) {
  try {
    PaintWindow(canvas);
  } catch (const std::exception& e) {
    // An error while painting is reported and goes no further, so it does not unwind through the
    // window code.
    Application->HandleException(e);
  }
}

bool TWinControl::CloseRequested() { return false; }
void TWinControl::TimerFired(unsigned) {}
void TWinControl::SessionEnding() {}

// ---------------------------------------------------------------- TPanel

namespace {
// The cast is unchecked, so this function may be used only in tables of classes derived from
// TControl.
bool PanelFontStored(const TPersistent& o) { return static_cast<const TControl&>(o).IsFontStored(); }

const PropInfo kPanelProps[] = {
    OrdProp("Align", &AlignType, OrdGet<&TControl::Align>, OrdSet<&TControl::SetAlign>, alNone),
    OrdProp("Alignment", &AlignmentType, OrdGet<&TPanel::Alignment>, OrdSet<&TPanel::SetAlignment>, taCenter),
    OrdProp("BevelInner", &BevelCutType, OrdGet<&TPanel::BevelInner>, OrdSet<&TPanel::SetBevelInner>, bvNone),
    OrdProp("BevelOuter", &BevelCutType, OrdGet<&TPanel::BevelOuter>, OrdSet<&TPanel::SetBevelOuter>, bvRaised),
    OrdProp("BevelWidth", &IntegerType, OrdGet<&TPanel::BevelWidth>, OrdSet<&TPanel::SetBevelWidth>, 1),
    OrdProp("BorderWidth", &IntegerType, OrdGet<&TPanel::BorderWidth>, OrdSet<&TPanel::SetBorderWidth>, 0),
    StrProp("Caption", StrGet<&TControl::Caption>, StrSet<&TControl::SetCaption>),
    OrdProp("Color", &ColorType, OrdGet<&TControl::Color>, OrdSet<&TControl::SetColor>, clBtnFace),
    ObjProp("Font", &FontType, ObjGet<&TControl::Font>, ObjSet<&TControl::SetFont>, PanelFontStored),
    OrdProp("ParentFont", &BooleanType, OrdGet<&TControl::ParentFont>, OrdSet<&TControl::SetParentFont>, 1),
    OrdProp("TabOrder", &IntegerType, OrdGet<&TWinControl::TabOrder>, OrdSet<&TWinControl::SetTabOrder>, -1),
    OrdProp("Visible", &BooleanType, OrdGet<&TControl::Visible>, OrdSet<&TControl::SetVisible>, 1),
};
}  // namespace

const ClassInfo TPanel::classInfo{.name = "TPanel", .parent = &TWinControl::classInfo, .props = kPanelProps,
                                  .factory = &CreateComponent<TPanel>};

TPanel::TPanel(TComponent* owner) : TWinControl(owner) {
  // Set directly because there is neither a parent to realign nor a window to move yet.
  width_ = 185;
  height_ = 41;
}

void TPanel::SetAlignment(TAlignment alignment) {
  alignment_ = alignment;
  Invalidate();
}
void TPanel::SetBevelInner(TBevelCut bevel) {
  bevelInner_ = bevel;
  // Bevels and border widths change the inset that ClientRectForAlign returns, so the controls
  // inside move as well; the text alignment needs only a repaint.
  Realign();
  Invalidate();
}
void TPanel::SetBevelOuter(TBevelCut bevel) {
  bevelOuter_ = bevel;
  Realign();
  Invalidate();
}
void TPanel::SetBevelWidth(int32_t width) {
  bevelWidth_ = width;
  Realign();
  Invalidate();
}
void TPanel::SetBorderWidth(int32_t width) {
  borderWidth_ = width;
  Realign();
  Invalidate();
}

os::Rect TPanel::ClientRectForAlign() const {
  // The inset is the border plus one bevel width for each bevel in use. A raised outer bevel of 1
  // and a border of 2 make 3, so 185 by 41 leaves {3, 3, 182, 38}.
  int inset = borderWidth_;
  if (bevelOuter_ != bvNone) inset += bevelWidth_;
  if (bevelInner_ != bvNone) inset += bevelWidth_;
  return {inset, inset, width_ - inset, height_ - inset};
}

void TPanel::PaintWindow(os::WindowClient::Canvas& canvas) {
  os::Rect rect{0, 0, width_, height_};
  auto bevel = [&](TBevelCut cut) {
    if (cut == bvNone) return;
    // A lowered bevel is a raised one with its two colours exchanged.
    const TColor light = cut == bvRaised ? clBtnHighlight : clBtnShadow;
    const TColor dark = cut == bvRaised ? clBtnShadow : clBtnHighlight;
    canvas.Frame3D(rect, light, dark, bevelWidth_);
  };
  bevel(bevelOuter_);
  // The border is a frame with both colours set to the panel's own, so it looks like part of the
  // face between the bevels.
  if (borderWidth_ > 0) canvas.Frame3D(rect, color_, color_, borderWidth_);
  bevel(bevelInner_);
  canvas.FillRect(rect, color_);
  const os::TextAlign align = alignment_ == taLeftJustify    ? os::TextAlign::Left
                              : alignment_ == taRightJustify ? os::TextAlign::Right
                                                             : os::TextAlign::Center;
  // Drawn after the fill, which would otherwise cover it.
  canvas.DrawText(rect, caption_, EffectiveFont().Spec(), align);
}

}  // namespace sfx

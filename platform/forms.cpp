// TForm: building from the resource, showing, closing.
#include "platform/forms.h"

#include "platform/application.h"
#include "platform/reader.h"

namespace sfx {
namespace {
// Gives a form its table of published properties, its stream data and its window behaviour. The
// table ties each property name to a getter and setter, and classInfo chains it to the one of
// TWinControl. A form starts hidden and without a window; SetVisible creates the window when it is
// first needed, after any centring. A close request from the window passes through CloseRequested
// to Close, which terminates the application for the main form and hides other forms.
const char* const kBorderStyleNames[] = {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"};
const TypeInfo BorderStyleType{TypeKind::Enumeration, "TFormBorderStyle", kBorderStyleNames};
const char* const kBorderIconNames[] = {"biSystemMenu", "biMinimize", "biMaximize", "biHelp"};
const TypeInfo BorderIconType{TypeKind::Enumeration, "TBorderIcon", kBorderIconNames};
const TypeInfo BorderIconsType{TypeKind::Set, "TBorderIcons", {}, &BorderIconType};
const char* const kFormStyleNames[] = {"fsNormal", "fsMDIChild", "fsMDIForm", "fsStayOnTop"};
const TypeInfo FormStyleType{TypeKind::Enumeration, "TFormStyle", kFormStyleNames};
const char* const kPositionNames[] = {"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly",
                                      "poScreenCenter"};
const TypeInfo PositionType{TypeKind::Enumeration, "TPosition", kPositionNames};

bool FormSizeStored(const TPersistent& o) { return static_cast<const TForm&>(o).IsFormSizeStored(); }
bool ClientSizeStored(const TPersistent& o) { return static_cast<const TForm&>(o).IsClientSizeStored(); }

// Width and Height share one stored test, ClientWidth and ClientHeight the other. The defaults of
// Visible (0) and Color (clBtnFace) equal what a new form starts with, so a change to either side
// must be made on both.
const PropInfo kFormProps[] = {
    OrdProp("Width", &IntegerType, OrdGet<&TControl::Width>, OrdSet<&TControl::SetWidth>, kNoDefault, FormSizeStored),
    OrdProp("Height", &IntegerType, OrdGet<&TControl::Height>, OrdSet<&TControl::SetHeight>, kNoDefault,
            FormSizeStored),
    OrdProp("BorderIcons", &BorderIconsType, OrdGet<&TForm::BorderIcons>, OrdSet<&TForm::SetBorderIcons>,
            (1 << biSystemMenu) | (1 << biMinimize) | (1 << biMaximize)),
    OrdProp("BorderStyle", &BorderStyleType, OrdGet<&TForm::BorderStyle>, OrdSet<&TForm::SetBorderStyle>, bsSizeable),
    StrProp("Caption", StrGet<&TControl::Caption>, StrSet<&TControl::SetCaption>),
    OrdProp("ClientHeight", &IntegerType, OrdGet<&TForm::ClientHeight>, OrdSet<&TForm::SetClientHeight>, kNoDefault,
            ClientSizeStored),
    OrdProp("ClientWidth", &IntegerType, OrdGet<&TForm::ClientWidth>, OrdSet<&TForm::SetClientWidth>, kNoDefault,
            ClientSizeStored),
    OrdProp("Color", &ColorType, OrdGet<&TControl::Color>, OrdSet<&TControl::SetColor>, clBtnFace),
    ObjProp("Font", &FontType, ObjGet<&TControl::Font>, ObjSet<&TControl::SetFont>),
    OrdProp("FormStyle", &FormStyleType, OrdGet<&TForm::FormStyle>, OrdSet<&TForm::SetFormStyle>, fsNormal),
    OrdProp("Position", &PositionType, OrdGet<&TForm::Position>, OrdSet<&TForm::SetPosition>, poDesigned),
    OrdProp("Scaled", &BooleanType, OrdGet<&TForm::Scaled>, OrdSet<&TForm::SetScaled>, 1),
    OrdProp("Visible", &BooleanType, OrdGet<&TForm::FormVisible>, OrdSet<&TForm::SetVisible>, 0),
};
}  // namespace

const ClassInfo TForm::classInfo{.name = "TForm", .parent = &TWinControl::classInfo, .props = kFormProps};

// The fields are set directly, not through the setters, so construction creates no window and does
// no layout. The registration made here is undone in the destructor.
TForm::TForm(TComponent* owner) : TWinControl(owner) {
  visible_ = false;
  parentFont_ = false;
  width_ = 320;
  height_ = 240;
  RegisterGlobalComponent(this);
}

TForm::~TForm() {
  UnregisterGlobalComponent(this);
  // Done here and not left to the base destructor: while this body runs the object is still a
  // TForm, so a callback during the window's destruction still finds the overrides of this class.
  DestroyHandle();
}

void TForm::ReadFormResource() { InitInheritedComponent(this, TForm::classInfo); }

void TForm::DeclareExtraProperties(TFiler& filer) {
  TWinControl::DeclareExtraProperties(filer);
  filer.DeclareValueProperty("PixelsPerInch", Bind<&TForm::ReadPixelsPerInch>(this), PixelsPerInchWriteSide(),
                             pixelsPerInch_ != 0);
  filer.DeclareValueProperty("TextHeight", Bind<&TForm::ReadTextHeight>(this), TextHeightWriteSide(),
                             textHeight_ != 0);
}

void TForm::ReadPixelsPerInch(TReader& reader) { pixelsPerInch_ = reader.ReadInteger(); }
void TForm::ReadTextHeight(TReader& reader) { textHeight_ = reader.ReadInteger(); }

void TForm::GetChildren(std::vector<TComponent*>& children, const TComponent* root) const {
  TWinControl::GetChildren(children, root);
  // Components that are not controls have no parent control to list them, so the form adds those
  // it owns, but only when it is itself the root. Controls are left to the inherited call above.
  if (root != this) return;
  for (int i = 0; i < ComponentCount(); ++i)
    if (!Components(i)->IsControl()) children.push_back(Components(i));
}

void TForm::CreateWindowHandle() {
  os::WindowCreate create;
  create.kind = os::WindowKind::Popup;
  create.parent = Application ? Application->Handle() : nullptr;
  // The rectangle takes edges, not sizes: a form at left 100 and 320 wide runs from 100 to 420.
  create.bounds = {left_, top_, left_ + width_, top_ + height_};
  create.text = caption_;
  create.stayOnTop = formStyle_ == fsStayOnTop;
  create.client = this;
  handle_ = os::CreateWindow(create);
}

void TForm::SetVisible(bool visible) {
  // Runs on the first showing only, and before HandleNeeded, so that a window created below
  // already gets the centred bounds. On a screen 1024 wide, a form 320 wide lands at (1024 - 320)
  // / 2 = 352; one wider than the screen starts at 0 instead of a negative position.
  if (visible && !shownOnce_) {
    shownOnce_ = true;
    if (position_ == poScreenCenter) {
      // Centred once, at the first showing; never moved after.
      SetBounds(std::max((os::ScreenWidth() - width_) / 2, 0), std::max((os::ScreenHeight() - height_) / 2, 0),
                width_, height_);
    }
  }
  if (visible) HandleNeeded();
  visible_ = visible;
  // Hiding a form that never had a window just records the state, as no window is created for it.
  if (handle_) os::ShowWindow(handle_, visible);
}

void TForm::Show() {
  SetVisible(true);
  // SetVisible alone does not reach this step, so a main form made visible that way gets no
  // taskbar entry from it.
  if (Application && Application->MainForm() == this) Application->ShowTaskbarEntry();
}

void TForm::Close() {
  // With no Application the form is simply hidden. The object is not deleted on either path.
  if (Application && Application->MainForm() == this)
    Application->Terminate();
  else
    Hide();
}

bool TForm::CloseRequested() {
  try {
    Close();
  } catch (const std::exception& e) {
    Application->HandleException(e);
  }
  // The answer is false even when Close threw, since Close has already acted on the request
  // itself.
  return false;
}

void TForm::PaintWindow(os::WindowClient::Canvas& canvas) {
  // Coordinates are relative to the form's own window, so the fill starts at 0, 0 and not at
  // left_, top_.
  canvas.FillRect({0, 0, width_, height_}, color_);
}

}  // namespace sfx

// TForm: a top-level window built from its form resource.
#pragma once

#include "platform/controls.h"

namespace sfx {

enum TFormBorderStyle : int32_t { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TBorderIcon : int32_t { biSystemMenu, biMinimize, biMaximize, biHelp };
enum TFormStyle : int32_t { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TPosition : int32_t { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter };

class TForm : public TWinControl {
  SFX_CLASS(TForm)
 public:
  // Makes the form; it is not filled yet (see ReadFormResource). Open forms
  // are known to the component streams by name.
  explicit TForm(TComponent* owner);
  ~TForm() override;

  // The form read: fills the form from the resource named after its class.
  void ReadFormResource();

  void Show();
  void Hide() { SetVisible(false); }
  // Closing the main form is the application's end request; any other form hides.
  void Close();

  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle style) { borderStyle_ = style; }
  int32_t BorderIcons() const { return borderIcons_; }
  void SetBorderIcons(int32_t icons) { borderIcons_ = icons; }
  TFormStyle FormStyle() const { return formStyle_; }
  void SetFormStyle(TFormStyle style) { formStyle_ = style; }
  TPosition Position() const { return position_; }
  void SetPosition(TPosition position) { position_ = position; }
  bool Scaled() const { return scaled_; }
  void SetScaled(bool scaled) { scaled_ = scaled; }
  int32_t ClientWidth() const { return width_; }
  void SetClientWidth(int32_t width) { SetWidth(width); }
  int32_t ClientHeight() const { return height_; }
  void SetClientHeight(int32_t height) { SetHeight(height); }
  int32_t PixelsPerInch() const { return pixelsPerInch_; }
  int32_t TextHeight() const { return textHeight_; }
  bool FormVisible() const { return visible_; }

  // A scaled form stores its outer size, any other its client area.
  bool IsFormSizeStored() const { return scaled_; }
  bool IsClientSizeStored() const { return !scaled_; }

  void SetVisible(bool visible) override;
  void GetChildren(std::vector<TComponent*>& children, const TComponent* root) const override;
  void DeclareExtraProperties(TFiler& filer) override;

 protected:
  void CreateWindowHandle() override;
  void PaintWindow(os::WindowClient::Canvas& canvas) override;
  bool CloseRequested() override;

 private:
  void ReadPixelsPerInch(TReader& reader);
  void ReadTextHeight(TReader& reader);
  // As the base component's LeftWriteSide (filer_write_side.cpp).
  FilerProc<TWriter> PixelsPerInchWriteSide();
  FilerProc<TWriter> TextHeightWriteSide();
  void WritePixelsPerInch(TWriter& writer);
  void WriteTextHeight(TWriter& writer);

  TFormBorderStyle borderStyle_ = bsSizeable;
  int32_t borderIcons_ = (1 << biSystemMenu) | (1 << biMinimize) | (1 << biMaximize);
  TFormStyle formStyle_ = fsNormal;
  TPosition position_ = poDesigned;
  bool scaled_ = true;
  int32_t pixelsPerInch_ = 96;
  int32_t textHeight_ = 13;
  bool shownOnce_ = false;
};

}  // namespace sfx

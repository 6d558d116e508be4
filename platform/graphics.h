// Colours and fonts.
#pragma once

#include <cstdint>
#include <string>

#include "platform/classes.h"
#include "platform/os.h"

namespace sfx {

using TColor = int32_t;

// System colours: 0x80000000 | the system's colour index.
inline constexpr TColor clScrollBar = int32_t(0x80000000u | 0);
inline constexpr TColor clWindow = int32_t(0x80000000u | 5);
inline constexpr TColor clWindowText = int32_t(0x80000000u | 8);
inline constexpr TColor clBtnFace = int32_t(0x80000000u | 15);
inline constexpr TColor clBtnShadow = int32_t(0x80000000u | 16);
inline constexpr TColor clBtnText = int32_t(0x80000000u | 18);
inline constexpr TColor clBtnHighlight = int32_t(0x80000000u | 20);
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;

// The colour type, with its name table ("clWindowText", "clBtnFace", ...).
extern const TypeInfo ColorType;

enum TFontStyle : int32_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
enum TFontPitch : int32_t { fpDefault, fpVariable, fpFixed };

// A font held by a control; changing it tells the control.
class TFont : public TPersistent {
  SFX_CLASS(TFont)
 public:
  TColor Color() const { return color_; }
  void SetColor(TColor color) { Change(color_, color); }
  int32_t Height() const { return height_; }
  void SetHeight(int32_t height) { Change(height_, height); }
  std::string Name() const { return name_; }
  void SetName(const std::string& name);
  TFontPitch Pitch() const { return pitch_; }
  void SetPitch(TFontPitch pitch) { Change(pitch_, pitch); }
  // Points at 96 pixels per inch.
  int32_t Size() const;
  void SetSize(int32_t size) { SetHeight(-(size * 96 + 36) / 72); }
  int32_t Style() const { return style_; }  // set of TFontStyle, as a mask
  void SetStyle(int32_t style) { Change(style_, style); }

  void Assign(const TFont& other);
  os::FontSpec Spec() const { return {name_, height_, color_, uint32_t(style_)}; }

  // Called after each change.
  void (*onChange)(void* owner) = nullptr;
  void* changeOwner = nullptr;

 private:
  template <class T>
  void Change(T& field, T value) {
    if (field == value) return;
    field = value;
    if (onChange) onChange(changeOwner);
  }

  TColor color_ = clWindowText;
  int32_t height_ = -11;
  std::string name_ = "MS Sans Serif";
  TFontPitch pitch_ = fpDefault;
  int32_t style_ = 0;
};

extern const TypeInfo FontType;

}  // namespace sfx

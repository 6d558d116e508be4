// Colour names and TFont's description.
#include "platform/graphics.h"

namespace sfx {
namespace {

// Ties names to colour numbers and builds the tables through which a font's properties are read
// and set. The tables go through TFont's own getters and setters, so a value set that way reaches
// the owner's onChange callback like a direct call. Plain colours keep red in the low byte
// (0x0000FF is clRed); system colours have the top bit set, hence the casts to int32_t.
const IntIdent kColorNames[] = {
    {clBlack, "clBlack"},
    {0x000080, "clMaroon"},
    {0x008000, "clGreen"},
    {0x008080, "clOlive"},
    {0x800000, "clNavy"},
    {0x800080, "clPurple"},
    {0x808000, "clTeal"},
    {0x808080, "clGray"},
    {0xC0C0C0, "clSilver"},
    {0x0000FF, "clRed"},
    {0x00FF00, "clLime"},
    {0x00FFFF, "clYellow"},
    {0xFF0000, "clBlue"},
    {0xFF00FF, "clFuchsia"},
    {0xFFFF00, "clAqua"},
    {clWhite, "clWhite"},
    {clScrollBar, "clScrollBar"},
    {int32_t(0x80000001u), "clBackground"},
    {int32_t(0x80000002u), "clActiveCaption"},
    {int32_t(0x80000003u), "clInactiveCaption"},
    {int32_t(0x80000004u), "clMenu"},
    {clWindow, "clWindow"},
    {int32_t(0x80000006u), "clWindowFrame"},
    {int32_t(0x80000007u), "clMenuText"},
    {clWindowText, "clWindowText"},
    {int32_t(0x80000009u), "clCaptionText"},
    {int32_t(0x8000000Au), "clActiveBorder"},
    {int32_t(0x8000000Bu), "clInactiveBorder"},
    {int32_t(0x8000000Cu), "clAppWorkSpace"},
    {int32_t(0x8000000Du), "clHighlight"},
    {int32_t(0x8000000Eu), "clHighlightText"},
    {clBtnFace, "clBtnFace"},
    {clBtnShadow, "clBtnShadow"},
    {int32_t(0x80000011u), "clGrayText"},
    {clBtnText, "clBtnText"},
    {int32_t(0x80000013u), "clInactiveCaptionText"},
    {clBtnHighlight, "clBtnHighlight"},
    {int32_t(0x80000015u), "cl3DDkShadow"},
    {int32_t(0x80000016u), "cl3DLight"},
    {int32_t(0x80000017u), "clInfoText"},
    {int32_t(0x80000018u), "clInfoBk"},
    {0x1FFFFFFF, "clNone"},
    {0x20000000, "clDefault"},
};

const char* const kFontStyleNames[] = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};
const TypeInfo FontStyleType{TypeKind::Enumeration, "TFontStyle", kFontStyleNames};
const TypeInfo FontStylesType{TypeKind::Set, "TFontStyles", {}, &FontStyleType};
const char* const kFontPitchNames[] = {"fpDefault", "fpVariable", "fpFixed"};
const TypeInfo FontPitchType{TypeKind::Enumeration, "TFontPitch", kFontPitchNames};

}  // namespace

const TypeInfo ColorType{TypeKind::Integer, "TColor", {}, nullptr, kColorNames};

namespace {
// Size is worked out from Height with rounding, so it is marked as not stored: height -14 reads as
// size 11, but setting size 11 gives height -15.
const PropInfo kFontProps[] = {
    OrdProp("Color", &ColorType, OrdGet<&TFont::Color>, OrdSet<&TFont::SetColor>),
    OrdProp("Height", &IntegerType, OrdGet<&TFont::Height>, OrdSet<&TFont::SetHeight>),
    StrProp("Name", StrGet<&TFont::Name>, StrSet<&TFont::SetName>),
    OrdProp("Pitch", &FontPitchType, OrdGet<&TFont::Pitch>, OrdSet<&TFont::SetPitch>, fpDefault),
    NotStored(OrdProp("Size", &IntegerType, OrdGet<&TFont::Size>, OrdSet<&TFont::SetSize>)),
    OrdProp("Style", &FontStylesType, OrdGet<&TFont::Style>, OrdSet<&TFont::SetStyle>),
};
}  // namespace

const ClassInfo TFont::classInfo{.name = "TFont", .parent = &TPersistent::classInfo, .props = kFontProps};
const TypeInfo FontType{TypeKind::Class, "TFont", {}, nullptr, {}, &TFont::classInfo};

void TFont::SetName(const std::string& name) {
  if (name_ == name) return;
  name_ = name;
  if (onChange) onChange(changeOwner);
}

int32_t TFont::Size() const {
  // 64 bits keep the negation and the product from overflowing. Adding half the divisor, away from
  // zero, rounds the result: height -11 gives 792 + 48 = 840, and 840 / 96 is 8.
  const int64_t scaled = -int64_t(height_) * 72;  // rounded like MulDiv
  return int32_t((scaled >= 0 ? scaled + 48 : scaled - 48) / 96);
}

// Copies the fields directly, not through the setters, so the owner hears of one change instead of
// up to five. The call is made even when nothing differs, and this font keeps its own callback and
// owner.
void TFont::Assign(const TFont& other) {
  color_ = other.color_;
  height_ = other.height_;
  name_ = other.name_;
  pitch_ = other.pitch_;
  style_ = other.style_;
  if (onChange) onChange(changeOwner);
}

}  // namespace sfx

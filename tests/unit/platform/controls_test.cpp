// Aligning controls: one pass per parent and per change, whatever the shape
// of the tree, and no control placed inside itself.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/controls.h"
#include "platform/exceptions.h"

namespace sfx {
namespace {

// A panel that counts its alignment passes (each asks for the client area once).
class CountingPanel : public TPanel {
 public:
  using TPanel::TPanel;
  mutable int passes = 0;

 protected:
  os::Rect ClientRectForAlign() const override {
    ++passes;
    return TPanel::ClientRectForAlign();
  }
};

TEST(Layout, ManyAlignedControlsArePlacedInOnePass) {
  CountingPanel parent(nullptr);
  parent.SetBevelOuter(bvNone);
  std::vector<std::unique_ptr<TPanel>> rows;
  for (int i = 0; i < 40; ++i) {
    rows.push_back(std::make_unique<TPanel>(nullptr));
    rows.back()->SetHeight(10 + i % 3);
    rows.back()->SetAlign(i % 2 ? alTop : alBottom);
    rows.back()->SetParent(&parent);
  }
  parent.passes = 0;
  parent.SetBounds(0, 0, 300, 2000);
  EXPECT_EQ(parent.passes, 1);
  int top = 0, bottom = 2000;
  for (int i = 0; i < 40; ++i) {
    if (i % 2 == 0) continue;
    EXPECT_EQ(rows[size_t(i)]->Top(), top) << i;
    EXPECT_EQ(rows[size_t(i)]->Width(), 300) << i;
    top += rows[size_t(i)]->Height();
  }
  for (int i = 0; i < 40; i += 2) {
    bottom -= rows[size_t(i)]->Height();
    EXPECT_EQ(rows[size_t(i)]->Top(), bottom) << i;
  }
}

TEST(Layout, NestedPanelsAreEachAlignedOncePerChange) {
  // 30 levels, each an alClient panel beside a one-pixel alLeft one.
  std::vector<std::unique_ptr<CountingPanel>> levels, sides;
  levels.push_back(std::make_unique<CountingPanel>(nullptr));
  for (int i = 1; i < 30; ++i) {
    sides.push_back(std::make_unique<CountingPanel>(nullptr));
    sides.back()->SetAlign(alLeft);
    sides.back()->SetWidth(1);
    sides.back()->SetParent(levels.back().get());
    auto level = std::make_unique<CountingPanel>(nullptr);
    level->SetAlign(alClient);
    level->SetParent(levels.back().get());
    levels.push_back(std::move(level));
  }
  for (auto& panel : levels) panel->passes = 0;
  for (auto& panel : sides) panel->passes = 0;
  levels.front()->SetBounds(0, 0, 400, 400);
  for (size_t i = 0; i < levels.size(); ++i) EXPECT_EQ(levels[i]->passes, 1) << i;
  for (size_t i = 0; i < sides.size(); ++i) EXPECT_EQ(sides[i]->passes, 1) << i;
  // Each level loses its bevel (1 on each side) and the side panel's column.
  EXPECT_EQ(levels.back()->Height(), 400 - 2 * 29);
  EXPECT_EQ(levels.back()->Width(), 400 - 3 * 29);
}

TEST(Layout, AControlCannotBePlacedOnItselfOrOnItsOwnControls) {
  TPanel outer(nullptr), middle(nullptr), inner(nullptr);
  middle.SetParent(&outer);
  inner.SetParent(&middle);
  for (TWinControl* target : {static_cast<TWinControl*>(&outer), static_cast<TWinControl*>(&middle),
                              static_cast<TWinControl*>(&inner)}) {
    try {
      outer.SetParent(target);
      FAIL() << "placed inside itself";
    } catch (const EInvalidOperation& e) {
      EXPECT_EQ(e.Message(), "A control cannot have itself as its parent");
    }
  }
  EXPECT_EQ(outer.Parent(), nullptr);
  EXPECT_EQ(middle.Parent(), &outer);
  EXPECT_EQ(outer.ControlCount(), 1);
}

}  // namespace
}  // namespace sfx

// Panel: the toolkit's plain child window. It paints a solid background, hosts child controls,
// hands the notifications of its children back to the child that caused them, passes commands
// on to its top-level window and lets mouse hit-tests through to the window beneath it (its
// children still get their own clicks).
#pragma once

#include <vector>

#include "uilib/window/BaseWindow.h"

namespace uilib {

class Panel : public BaseWindow {
 public:
  static constexpr pal::Color kBackground = pal::rgb(127, 127, 127);

  Panel();
  ~Panel() override;

  int64_t onNcHitTest(uint64_t wParam, int64_t lParam) override;
  int64_t filterMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) override;
  void paint(const pal::PaintInfo& info) override;
  void onRegisterClass(pal::WindowClassInfo& info) override;

  // A hidden child of `parent`; it gets its real size from setBounds afterwards.
  virtual bool create(ModuleInstance module, pal::WindowHandle parent, intptr_t controlId, const pal::Rect& rect);
  virtual uint32_t getExStyle() const;
  virtual uint32_t getStyle() const;

  // Re-parents a control that has a window and keeps it (not owned); one without a window is
  // not added.
  void addChild(IWinControl* control);
  static void setClassStyle(pal::WindowHandle window);
  int64_t sendToTopLevel(uint32_t message, uint64_t wParam, int64_t lParam);
  const std::vector<IWinControl*>& children() const { return children_; }

 protected:
  // Subclasses name their own class before creating the window.
  ZTString panelClassName_ = u"QEL.PQT.Panel";

 private:
  // The window a notification from a child is for; 0 when the message is not reflected.
  pal::WindowHandle reflectionTarget(uint32_t message, uint64_t wParam, int64_t lParam) const;
  pal::WindowHandle childWithId(intptr_t id) const;

  std::vector<IWinControl*> children_;
};

}  // namespace uilib

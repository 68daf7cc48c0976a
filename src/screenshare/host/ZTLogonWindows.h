// IZTLogonWindows: the windows of the logon screen as the logon automation sees them: a tree
// under the foreground window with class names, styles and control ids, and the few messages the
// automation sends. The dialogs it drives exist only on the old Windows logon desktop; here the
// tree comes from a stub (no backend reaches such a desktop) or a test's fake.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/core/ZTString.h"

class IZTLogonWindows {
 public:
  using Window = uint64_t;
  static constexpr uint32_t kPasswordStyle = 0x20;
  static constexpr uint32_t kReadOnlyStyle = 0x800;
  static constexpr uint32_t kVisibleStyle = 0x10000000;

  virtual ~IZTLogonWindows() = default;
  // Whether the logon desktop takes input now.
  virtual bool onLogonDesktop() = 0;
  // 0 when none.
  virtual Window foreground() = 0;
  virtual Window parent(Window window) = 0;
  virtual std::vector<Window> children(Window window) = 0;
  virtual ZTString className(Window window) = 0;
  virtual uint32_t style(Window window) = 0;
  virtual int32_t controlId(Window window) = 0;
  virtual bool exists(Window window) = 0;
  virtual bool isEnabled(Window window) = 0;
  virtual void enable(Window window, bool on) = 0;
  // False when the control refused the text.
  virtual bool setText(Window window, const ZTString& text) = 0;
  // The index of the item that starts with `text`, -1 when none.
  virtual int32_t selectString(Window comboBox, const ZTString& text) = 0;
  // A button's command to its dialog; 0 when the dialog handled it.
  virtual int32_t command(Window dialog, int32_t id) = 0;
  virtual void focusAndClick(Window window) = 0;
  virtual void typeReturn() = 0;
  virtual bool sendCtrlAltDel() = 0;
  // Waits until the foreground window has stayed the same for a while.
  virtual void settle() = 0;
};

// The windows of a platform without a logon desktop: never on it, no windows.
class ZTNoLogonWindows : public IZTLogonWindows {
 public:
  bool onLogonDesktop() override { return false; }
  Window foreground() override { return 0; }
  Window parent(Window) override { return 0; }
  std::vector<Window> children(Window) override { return {}; }
  ZTString className(Window) override { return {}; }
  uint32_t style(Window) override { return 0; }
  int32_t controlId(Window) override { return 0; }
  bool exists(Window) override { return false; }
  bool isEnabled(Window) override { return false; }
  void enable(Window, bool) override {}
  bool setText(Window, const ZTString&) override { return false; }
  int32_t selectString(Window, const ZTString&) override { return -1; }
  int32_t command(Window, int32_t) override { return 1; }
  void focusAndClick(Window) override {}
  void typeReturn() override {}
  bool sendCtrlAltDel() override { return false; }
  void settle() override {}
};

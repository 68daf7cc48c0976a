// EditControl: subclasses an edit box (or any window) and hands its messages to a message filter
// handler first.
#pragma once

#include <cstdint>
#include <memory>

#include "uilib/edit/IMessageFilterHandler.h"

namespace uilib {

class EditControl {
 public:
  EditControl() = default;
  virtual ~EditControl();
  EditControl(const EditControl&) = delete;
  EditControl& operator=(const EditControl&) = delete;

  // Stores both; with `subclass`, an existing window and an id other than 0 the window's
  // messages pass through messageFilter from now on.
  void attach(pal::WindowHandle edit, bool subclass, uint32_t subclassId);
  void detach();
  void setHandler(std::shared_ptr<IMessageFilterHandler> handler) { handler_ = std::move(handler); }
  // Asks the handler, when there is one.
  virtual bool messageFilter(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                             int64_t& result);

  pal::WindowHandle window() const { return edit_; }
  uint32_t subclassId() const { return subclassId_; }
  bool subclassed() const { return previous_ != 0; }

 private:
  static int64_t subclassProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);

  pal::WindowHandle edit_ = 0;
  uint32_t subclassId_ = 0;
  std::shared_ptr<IMessageFilterHandler> handler_;
  intptr_t previous_ = 0;
};

}  // namespace uilib

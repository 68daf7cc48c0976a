// The viewer's own links of its input chain, between the transform layer and the input sender:
// the local annotation handler (its interface here; the plug-in's own is ZTAnnotationInputHandler,
// which turns drags into annotation input) and the host-control handler, which lets only
// annotation input through while the viewer has no control of the presenter's desktop.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "screenshare/host/ZTInputHandler.h"

class IViewAnnotationHandler : public ZTInputHandler {
 public:
  // 0 (off) to 4.
  virtual void setLocalAnnotationMode(int32_t mode) = 0;
  virtual int32_t localAnnotationMode() const = 0;
  virtual void setCanAnnotate(bool canAnnotate) = 0;
  virtual bool canAnnotate() const = 0;
};

// A link that keeps the mode and the flag and passes every event on (for chains that annotate
// elsewhere).
class PassThroughAnnotationHandler : public IViewAnnotationHandler {
 public:
  ZTResult handleInputEvent(const ZTInputEvent& event) override;
  void setNextHandler(const std::shared_ptr<ZTInputHandler>& next) override { next_ = next; }
  void setLocalAnnotationMode(int32_t mode) override { mode_ = mode; }
  int32_t localAnnotationMode() const override { return mode_; }
  void setCanAnnotate(bool canAnnotate) override { canAnnotate_ = canAnnotate; }
  bool canAnnotate() const override { return canAnnotate_; }

 private:
  std::shared_ptr<ZTInputHandler> next_;
  std::atomic<int32_t> mode_{0};
  std::atomic<bool> canAnnotate_{false};
};

class HostControlInputHandler : public ZTInputHandler {
 public:
  // ePreconditionFailed without a next handler; without control only annotation events and
  // mouse events with the annotation bit pass, the rest is dropped with success.
  ZTResult handleInputEvent(const ZTInputEvent& event) override;
  void setNextHandler(const std::shared_ptr<ZTInputHandler>& next) override { next_ = next; }
  void setControl(bool control) { control_ = control; }
  bool control() const { return control_; }

 private:
  std::shared_ptr<ZTInputHandler> next_;
  std::atomic<bool> control_{false};
};

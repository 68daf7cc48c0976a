// Kernel events, automatic or manual reset, unnamed or named in a scope.
#pragma once

#include <cstdint>

#include "runtime/sync/ZTSync.h"

class ZTEvent : public ZTSync {
 public:
  // manualReset 1: stays set until reset; otherwise one wait resets it.
  explicit ZTEvent(const char16_t* name = nullptr, int32_t manualReset = 0, int32_t scope = ZTSyncScope::eUnnamed,
                   int32_t securityMode = 0);
  ~ZTEvent() override;

  // eNoError, the creation failure, or the mapped "already exists" code of a named event that
  // existed before (it still has a handle then).
  ZTResult status() const { return status_; }
  bool isManualReset() const { return manualReset_; }

  ZTResult set();
  ZTResult reset();
  ZTResult wait(int32_t ms);
  // A 0 ms wait: consumes the signal of an auto-reset event.
  ZTResultCode isSet();
  ZTResult close();

  // Opens an existing named event; `holder` closes what it held and keeps the new handle.
  static ZTResult open(const ZTString& name, int32_t scope, bool modify, pal::Handle& holder);
  static ZTResult setNamed(const ZTString& name, int32_t scope);

 private:
  ZTResult status_;
  bool manualReset_;
};

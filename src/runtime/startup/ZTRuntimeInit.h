// Start-up and clean-up of a process's runtime. Static initialisers register start-up callbacks;
// every process main creates one ZTRuntimeInit first, whose constructor runs them and whose
// destructor runs the clean-up callbacks that the started parts added.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "runtime/core/ZTResult.h"

using ZTStartupCallback = std::function<ZTResult()>;
using ZTCleanupCallback = std::function<ZTResult()>;

class ZTRuntimeInit {
 public:
  // Runs the start-up callbacks, lowest key first and equal keys in registration order, until
  // one fails; that failure becomes the status. The table is empty afterwards.
  ZTRuntimeInit();
  // Runs every clean-up callback in order, logging failures, and empties the list.
  ~ZTRuntimeInit();
  ZTRuntimeInit(const ZTRuntimeInit&) = delete;
  ZTRuntimeInit& operator=(const ZTRuntimeInit&) = delete;

  const ZTResult& status() const { return status_; }

  // A key of 0 is a programming error: it is reported and raises 0xE000000A.
  static void registerStartup(uint32_t key, ZTStartupCallback callback);
  static std::multimap<uint32_t, ZTStartupCallback>& startupCallbacks();
  static std::vector<ZTCleanupCallback>& cleanupCallbacks();

 private:
  ZTResult status_;
};

// Reads a 32-bit switch of a product: "SOFTWARE/Orvane/<product>/<exe>/" and then
// "SOFTWARE/Orvane/<product>/", first for the current user, then for the machine. True when one
// of them has it; otherwise `value` is the default.
bool ztReadProductSwitch(const char16_t* product, const char16_t* name, uint32_t& value, uint32_t def);
// The runtime's own switches (product "ZTRT").
bool ztReadRuntimeSwitch(const char16_t* name, uint32_t& value, uint32_t def);

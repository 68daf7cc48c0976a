#include "ipc/core/RpcThreadName.h"

#include "pal/objcall/PalComApartment.h"
#include "runtime/core/ZTLog.h"
#include "runtime/startup/ZTRuntimeGlobals.h"
#include "runtime/core/ZTString.h"

RpcThreadName::RpcThreadName(const char16_t* name) {
  ztExchangeFirstChanceSuppressed(true);
  ZTString text;
  if (text.format(u"%s_%d", name ? name : u"", static_cast<int32_t>(pal::coGetCurrentProcess())).isError()) return;
  ztSetThreadLogContext(text.c_str(), false);
}

RpcThreadName::RpcThreadName(const char16_t* name, int32_t, int32_t) : RpcThreadName(name) {}

RpcThreadName::~RpcThreadName() { ztClearThreadLogContext(); }

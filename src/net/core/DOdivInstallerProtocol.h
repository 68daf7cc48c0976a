// The installer protocol: an installer refuses with 2009 when the context has its id already;
// else it logs, calls `build` (which installs the service and answers the code) and logs a failure.
#pragma once

#include "net/core/DOdivContext.h"
#include "runtime/core/ZTLog.h"

namespace comm::dodiv {

template <class Build>
ZTResult installUnderProtocol(DOdivContext& context, int32_t id, const char16_t* name, Build build) {
  if (context.getService(id)) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Service %s already installed", name);
    return ZTError::eExists;
  }
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Installing service %s", name);
  const ZTResult r = build();
  if (r.getCode() != ZTError::eNoError) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"Failed to install service %s", name);
  }
  return r;
}

}  // namespace comm::dodiv

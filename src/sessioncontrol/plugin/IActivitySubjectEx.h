// A plug-in that sees user activity of its own (file transfer, for one) and tells the session's
// inactivity monitor how long ago it last saw some. Reached across processes.
#pragma once

#include <cstdint>

#include "processes/rpc/IRemotable.h"
#include "runtime/core/ZTResult.h"

class IActivitySubjectEx : public IIdentifiedRemotable {
 public:
  // Seconds since the last activity; a negative answer carries no information.
  virtual ZTResult getTimeSinceActivity(int32_t& seconds) = 0;
};

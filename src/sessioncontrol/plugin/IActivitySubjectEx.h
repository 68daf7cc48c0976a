// A plug-in that sees user activity of its own (file transfer, for one) and tells the session's
// inactivity monitor how long ago it last saw some. Reached across processes.
#pragma once

#include <cstdint>

#include "pal/base/PalTypes.h"
#include "processes/rpc/IRemotable.h"
#include "runtime/core/ZTResult.h"

// {5F0C2A38-7B44-4C19-8E2D-3A6B9C1D0E52}: the id under which a plug-in answers IActivitySubjectEx.
inline constexpr pal::GUID kActivitySubjectExInterfaceId = {0x5F0C2A38, 0x7B44, 0x4C19,
                                                            {0x8E, 0x2D, 0x3A, 0x6B, 0x9C, 0x1D, 0x0E, 0x52}};

class IActivitySubjectEx : public IIdentifiedRemotable {
 public:
  // Seconds since the last activity; a negative answer carries no information.
  virtual ZTResult getTimeSinceActivity(int32_t& seconds) = 0;
};

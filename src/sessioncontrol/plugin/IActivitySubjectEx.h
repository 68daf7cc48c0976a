// A plug-in that sees user activity of its own (file transfer, for one) and tells the session's
// inactivity monitor how long ago it last saw some. Reached across processes.
#pragma once

#include <cstdint>

#include "pal/base/PalTypes.h"
#include "processes/rpc/IRemotable.h"
#include "runtime/core/ZTResult.h"

// {DD5DA8BE-BD2F-4D81-C214-E1E1E10E982B}: the id under which a plug-in answers IActivitySubjectEx.
inline constexpr pal::GUID kActivitySubjectExInterfaceId = {0xDD5DA8BE, 0xBD2F, 0x4D81,
                                                            {0xC2, 0x14, 0xE1, 0xE1, 0xE1, 0x0E, 0x98, 0x2B}};

class IActivitySubjectEx : public IIdentifiedRemotable {
 public:
  // Seconds since the last activity; a negative answer carries no information.
  virtual ZTResult getTimeSinceActivity(int32_t& seconds) = 0;
};

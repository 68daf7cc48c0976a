// ZTSrpV1V0Client: the entry point of the SRP client. `saltFirst` must match the server's order:
// true for the broker login, false against this system's own server.
#pragma once

#include <memory>

#include "runtime/core/ZTNarrowString.h"
#include "runtime/core/ZTResult.h"

class ZTSrpSession;

class ZTSrpV1V0Client {
 public:
  static ZTResult create(const ZTUTF8String& identity, const ZTUTF8String& password,
                         std::shared_ptr<ZTSrpSession>& out, bool saltFirst);
};

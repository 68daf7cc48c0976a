// ZTSrpSession: one side of one SRP authentication, driven by the messages of the peer.
//
// process answers ZTStatus::eNeedData (send `out` to the peer and call again with its answer),
// ZTError::eNoError (the peer's proof has been checked; later calls write nothing and answer the
// same) or a failure, after which every call answers ZTSecurityError::eAuthFailed. A session is
// used by one thread at a time.
#pragma once

#include <cstdint>

#include "runtime/core/ZTResult.h"

class ZTContainer;
class ZTMemWriter;

class ZTSrpSession {
 public:
  virtual ~ZTSrpSession() = default;
  virtual ZTResult process(const ZTContainer& in, ZTContainer& out) = 0;
  // Appends the session key (the byte form of S) once S has been computed, and marks the
  // writer's block secure.
  virtual ZTResult getSessionKey(ZTMemWriter& writer) = 0;
  virtual int32_t getProtocolVersion() = 0;
};

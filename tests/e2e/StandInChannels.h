// The stand-in plug-in's channel steps on its joined multicast session (StandInLauncher.cpp):
//   McastRoot N      a multicast root on channel N for every participant with a role, activated,
//                    and one unprotected epoch with one packet of McastData (default "frame");
//                    Out gets "root <result code> <participant id> <N>"
//   McastLeafOf PATH waits (up to 60 s) for another stand-in's root line in PATH, subscribes a
//                    leaf to that channel and receives, unprotected, until an epoch comes (up to
//                    60 s); Out gets "packet <bytes>" per packet of the epoch, then "leaf <code>"
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "runtime/platform/ZTQueryString.h"
#include "session/mcapi/IMSession.h"

namespace standin {

// The channel the steps made; held until the session leaves.
std::shared_ptr<comm::mcapi::IMChannel> channelLines(FILE* f, comm::mcapi::IMSession& session, int32_t participant,
                                                     const ZTQueryString& line);

}  // namespace standin

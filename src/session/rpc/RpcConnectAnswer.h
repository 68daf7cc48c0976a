// The gateway's side of the rpc connect exchange, for servers and tests that stand in for one:
// reading an rpc connect request (version 14 on, kinds 1 first connect and 2 reconnect) and
// writing the response the client reads (ConnectRequest.h). Integers are big-endian; both start
// with their u16 length, as on the client's side.
#pragma once

#include "session/mcast/ConnectRequest.h"

namespace comm::session::rpc {

// One request from the reader, which moves past it. 1005 until the whole frame is there; 2022
// for a frame too short for its length field or fields that do not fill it exactly; 2025 for a
// marker other than 2 or a version below 14; 2026 for a kind other than 1 and 2.
ZTResult readConnectRequest(ZTMemReader& reader, ConnectProperties& request);

// The response to `request`; the server token goes only with kind 1. 2026 for a kind other than
// 1 and 2, 2025 below version 14.
ZTResult writeConnectResponse(const ConnectProperties& request, const ConnectResponse& response, ZTMemWriter& writer);

}  // namespace comm::session::rpc

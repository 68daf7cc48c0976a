// The session server's side of the connect exchange, for servers and tests that stand in for
// one: reading a multicast connect request (version 12 or later) and writing the response in the
// layout the request's version asks for. Integers are big-endian; both start with their u16
// length, as on the client's side (ConnectRequest.h).
#pragma once

#include "session/mcast/ConnectRequest.h"

namespace comm::session::mcast {

// One request from the reader, which moves past it. 1005 until the whole frame is there; 2025
// for a marker other than 1, 6001 below version 12, 2026 for a bad kind, 2022 for fields that do
// not fill the frame exactly. The credential has no length of its own: it is what lies between
// the role and a tail that parses to the frame's end (the shortest such credential).
ZTResult readConnectRequest(ZTMemReader& reader, ConnectProperties& request);

// The response to `request`: the kind-dependent fields for kinds 1 and 2 only. 2026 for a kind
// outside 1 to 3, 6001 below version 11.
ZTResult writeConnectResponse(const ConnectProperties& request, const ConnectResponse& response, ZTMemWriter& writer);

}  // namespace comm::session::mcast

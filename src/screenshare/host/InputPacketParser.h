// Reading the viewer's input messages on the host: one message holds events back to back, each a
// kind byte and a 64-bit time stamp followed by the kind's fields.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTResult.h"
#include "screenshare/host/ZTInputEvent.h"

struct ReceivedInput {
  ZTInputEvent event;
  uint64_t time = 0;
  // Kind 4 only: the stamp the capture thread echoes back.
  uint64_t probeStamp = 0;
};

// Appends the events of the message at the reader's position, with `participant` as their
// source. An unknown kind ends the message: its length is unknown, so nothing after it can be
// read safely; it is logged at warning level and the call succeeds. A truncated event answers
// eEnd; the events before it are kept.
ZTResult parseInputPacket(ZTMemReader& reader, int32_t participant, std::vector<ReceivedInput>& events);

// ZTInputUnicastSend: the last handler of the viewer's input chain. It queues the expert's input
// events with the session time and sends them to the presenter over a unicast stream, every
// queued event in one message while the stream has room, and holds them while it has none. Runs
// of mouse moves with unchanged buttons are thinned while they wait; a release of the left
// button is preceded by a round-trip probe.
//
// Threads: events arrive on the viewer's input thread, acknowledgements on the sender's
// dispatcher thread; the mutex "ZTInputUnicastSend" guards the queue, the credit and the stream.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "runtime/core/ZTByteBuffer.h"
#include "runtime/sync/ZTMutex.h"
#include "screenshare/channels/MDispatcher.h"
#include "screenshare/channels/MUnicastStreamRoot.h"
#include "screenshare/host/ZTInputEvent.h"
#include "screenshare/host/ZTInputHandler.h"

class ZTInputUnicastSend : public ZTInputHandler, private IUnicastStreamRootListener {
 public:
  static constexpr uint32_t kStreamCapacity = 7;
  static constexpr int32_t kCoalesceDistance = 20;

  struct QueuedEvent {
    ZTInputEvent event;
    uint64_t time = 0;
  };

  ZTInputUnicastSend() = default;
  ~ZTInputUnicastSend() override;
  ZTInputUnicastSend(const ZTInputUnicastSend&) = delete;
  ZTInputUnicastSend& operator=(const ZTInputUnicastSend&) = delete;

  // Data channel 64 x presenter + 2 x offset, acknowledgement 64 x self + 2 x offset + 1; the
  // offset is taken modulo 16.
  static UnicastChannelPair channelPair(int32_t self, int32_t presenter, int32_t offset);
  // One event in its wire form: kind, time, then the kind's fields.
  static ZTResult writeEvent(const QueuedEvent& queued, ZTByteBuffer& out);

  ZTResult start(const std::shared_ptr<comm::mcapi::IMSession>& session, int32_t self, int32_t presenter,
                 int32_t offset);
  ZTResult terminate();

  ZTResult handleInputEvent(const ZTInputEvent& event) override;
  void setNextHandler(const std::shared_ptr<ZTInputHandler>&) override {}
  void onAcknowledged(int32_t count);

  int32_t credit();
  std::deque<QueuedEvent> queued();

 private:
  void packetsAcknowledged(int32_t count) override { onAcknowledged(count); }
  // Under the mutex.
  ZTResult sendQueued();
  void coalesce(const ZTInputEvent& event);

  ZTMutex mutex_{u"ZTInputUnicastSend"};
  std::shared_ptr<comm::mcapi::IMSession> session_;
  std::unique_ptr<MUnicastStreamRoot> sendChannel_;
  std::unique_ptr<MDispatcher> dispatcher_;
  int32_t credit_ = 0;
  uint32_t lastMouseFlags_ = 0;
  std::deque<QueuedEvent> queue_;
};

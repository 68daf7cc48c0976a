#include "screenshare/host/InputPacketParser.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "runtime/core/ZTByteBuffer.h"
#include "runtime/tests/TestSupport.h"

namespace {

// Builds messages in the viewer's wire form.
class Message {
 public:
  Message& key(uint8_t kind, uint64_t time, uint16_t code, uint8_t flags) {
    header(kind, time);
    b_.appendUInt16(code);
    b_.appendUInt8(flags);
    return *this;
  }
  Message& mouse(uint64_t time, int16_t x, int16_t y, uint8_t flags, int16_t wheel) {
    header(3, time);
    b_.appendUInt16(uint16_t(x));
    b_.appendUInt16(uint16_t(y));
    b_.appendUInt8(flags);
    b_.appendUInt16(uint16_t(wheel));
    return *this;
  }
  Message& probe(uint64_t time) {
    header(4, time);
    b_.appendUInt64(time);
    return *this;
  }
  Message& annotation(uint64_t time, uint8_t command, uint8_t data) {
    header(5, time);
    b_.appendUInt8(command);
    b_.appendUInt8(data);
    return *this;
  }
  Message& cut(uint32_t bytes) {
    b_.resize(b_.size() - bytes);
    return *this;
  }
  const ZTByteBuffer& block() const { return b_; }

 private:
  void header(uint8_t kind, uint64_t time) {
    b_.appendUInt8(kind);
    b_.appendUInt64(time);
  }
  ZTByteBuffer b_;
};

ZTResult parse(const Message& m, std::vector<ReceivedInput>& events, int32_t participant = 7) {
  ZTMemReader reader(&m.block());
  return parseInputPacket(reader, participant, events);
}

}  // namespace

TEST(InputPacketParser, ReadsEveryKindWithItsSizeAndTheSender) {
  Message m;
  m.key(1, 10, 0x41, 0x11).mouse(11, -5, 300, 0x10, -120).probe(12).annotation(13, 16, 'x').key(0, 14, 0, 0);
  EXPECT_EQ(m.block().size(), 12u + 16 + 17 + 11 + 12);
  std::vector<ReceivedInput> events;
  ASSERT_FALSE(parse(m, events).isError());
  ASSERT_EQ(events.size(), 5u);

  ZTInputEvent key;
  key._eventType = 1;
  key.keyCode = 0x41;
  key.keyFlags = 0x11;
  key.participantId = 7;
  EXPECT_EQ(events[0].event, key);
  EXPECT_EQ(events[0].time, 10u);

  ZTInputEvent mouse;
  mouse._eventType = 3;
  mouse.x = -5;
  mouse.y = 300;
  mouse.mouseFlags = 0x10;
  mouse.wheelDelta = -120;
  mouse.participantId = 7;
  EXPECT_EQ(events[1].event, mouse) << "coordinates are signed 16-bit on the wire";

  EXPECT_EQ(events[2].event._eventType, 4);
  EXPECT_EQ(events[2].probeStamp, 12u);
  EXPECT_EQ(events[3].event.annotationCommand, 16);
  EXPECT_EQ(events[3].event.annotationData, 'x');
  EXPECT_EQ(events[4].event._eventType, 0);
}

TEST(InputPacketParser, AnUnknownKindEndsTheMessage) {
  zttest::LogCaptureScope log;
  // The viewer writes an unknown kind with the key fields; read on from its time stamp, those
  // three bytes would be taken as the next kind and time and garbage would be played.
  Message m;
  m.key(1, 1, 0x41, 0x10).key(9, 2, 0x0301, 0x02).key(2, 3, 0x41, 0x10);
  std::vector<ReceivedInput> events;
  ASSERT_FALSE(parse(m, events).isError());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event._eventType, 1);
  EXPECT_TRUE(log.capture->contains(u"CHostPlugin::handleRecvInputEvent() - received unknown input event 9"));
}

TEST(InputPacketParser, ATruncatedEventFailsAndKeepsTheEventsBeforeIt) {
  const uint32_t cuts[] = {1, 3, 10};  // inside the fields, inside the stamp, only the kind left
  for (uint32_t cut : cuts) {
    Message m;
    m.key(1, 1, 0x41, 0x10).mouse(2, 1, 1, 0, 0).cut(cut);
    std::vector<ReceivedInput> events;
    EXPECT_EQ(parse(m, events).getCode(), ZTError::eEnd) << cut;
    EXPECT_EQ(events.size(), 1u) << cut;
  }
  Message empty;
  std::vector<ReceivedInput> events;
  EXPECT_FALSE(parse(empty, events).isError());
  EXPECT_TRUE(events.empty());
}

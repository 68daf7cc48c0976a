// PacketData: the record in which the chat and diagnostics channels send one message. A container
// with "SendTimestamp" (int64, session time at sending) and "Content" (the caller's message) as
// sent; a reader adds "Anchor" (author), "ChannelId" and "PacketId" on receipt.
//
// Packet form: a 4-byte big-endian count N, then N bytes: the record's bare XML text in UTF-8 and
// its terminating zero (N counts it), the runtime's string in the byte stream.
//
// Records order by "SendTimestamp" as signed 64-bit values; equal times are neither older nor
// younger.
#pragma once

#include <cstdint>

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTString.h"

class PacketData : public ZTContainer {
 public:
  PacketData() = default;
  explicit PacketData(const ZTContainer& other) : ZTContainer(other) {}

  // A missing member or one of another type is logged at warning level and reads as 0 (an empty
  // container for "Content").
  static int32_t getAnchor(const ZTContainer& record);
  static int32_t getChannelId(const ZTContainer& record);
  static int32_t getPacketId(const ZTContainer& record);
  static int64_t getSendTimestamp(const ZTContainer& record);
  static ZTContainer getContent(const ZTContainer& record);

  // Add or replace the member; failures are not reported.
  static void setAnchor(ZTContainer& record, int32_t value);
  static void setChannelId(ZTContainer& record, int32_t value);
  static void setPacketId(ZTContainer& record, int32_t value);
  static void setSendTimestamp(ZTContainer& record, int64_t value);
  static void setContent(ZTContainer& record, const ZTContainer& content);

  static bool isOlderThan(const ZTContainer& a, const ZTContainer& b) {
    return getSendTimestamp(a) < getSendTimestamp(b);
  }

  // The record's bare XML text, and the size the write channel's budget counts for it: its
  // length in characters times two.
  static ZTResult toText(const ZTContainer& record, ZTString& text);
  static uint32_t budgetSize(const ZTString& text) { return static_cast<uint32_t>(text.length()) * 2; }
  // The packet of the text; the record parsed back from a packet's bytes.
  static ZTResult writePacket(const ZTString& text, ZTMemBlockPtr& packet);
  static ZTResult readPacket(const ZTMemBlockPtr& packet, ZTContainer& record);
};

// The remotable channel interfaces of a multicast session. A channel is named by its
// ChannelUUId (author, channel number) and comes in five kinds, told apart by getType:
//
//   0 IMCastChannelRoot    publishes numbered epochs of packets
//   1 IMCastChannelLeaf    receives a root's epochs              (receivable)
//   2 IMFanInChannelRoot   receives the packets of many leaves   (receivable)
//   3 IMFanInChannelLeaf   sends packets to a fan-in root (slot 0)
//   4 IMSharedChannelLeaf  sends on slots 1 and up, receives everyone's (receivable)
//
// The channel objects live in the comm process inside their session; plug-ins hold proxies.
// Every operation answers a ZTResult; isActivated and isSubscribed answer 1001 or 1000.
#pragma once

#include <cstdint>

#include "pal/base/PalTypes.h"
#include "processes/rpc/IRemotable.h"
#include "runtime/core/ZTMemBlock.h"
#include "session/base/SessionIds.h"
#include "session/base/SortedVectorSet.h"

namespace comm::mcapi {

using session::IdSet;

namespace ChannelKind {
inline constexpr int32_t eMCastRoot = 0;
inline constexpr int32_t eMCastLeaf = 1;
inline constexpr int32_t eFanInRoot = 2;
inline constexpr int32_t eFanInLeaf = 3;
inline constexpr int32_t eSharedLeaf = 4;
}  // namespace ChannelKind

// {F2C07A2B-9224-4151-A320-95791B43347D}
inline constexpr pal::GUID kMChannelInterfaceId = {0xF2C07A2B, 0x9224, 0x4151, {0xA3, 0x20, 0x95, 0x79, 0x1B, 0x43, 0x34, 0x7D}};
// {87165FAB-7972-4297-8063-412421756A0F}
inline constexpr pal::GUID kMChannelReceivableInterfaceId = {0x87165FAB, 0x7972, 0x4297, {0x80, 0x63, 0x41, 0x24, 0x21, 0x75, 0x6A, 0x0F}};
// {B04C814C-8CC3-4896-96ED-16CCF03109FE}
inline constexpr pal::GUID kMCastChannelRootInterfaceId = {0xB04C814C, 0x8CC3, 0x4896, {0x96, 0xED, 0x16, 0xCC, 0xF0, 0x31, 0x09, 0xFE}};
// {7B6693F7-C599-4323-9A01-1FC56FA83B57}
inline constexpr pal::GUID kMCastChannelLeafInterfaceId = {0x7B6693F7, 0xC599, 0x4323, {0x9A, 0x01, 0x1F, 0xC5, 0x6F, 0xA8, 0x3B, 0x57}};
// {B45A03D0-23FC-4BF4-900B-3F6E41315857}
inline constexpr pal::GUID kMFanInChannelRootInterfaceId = {0xB45A03D0, 0x23FC, 0x4BF4, {0x90, 0x0B, 0x3F, 0x6E, 0x41, 0x31, 0x58, 0x57}};
// {994B7011-8C2B-46D0-A2A2-98D662DF2F83}
inline constexpr pal::GUID kMFanInChannelLeafInterfaceId = {0x994B7011, 0x8C2B, 0x46D0, {0xA2, 0xA2, 0x98, 0xD6, 0x62, 0xDF, 0x2F, 0x83}};
// {68CD38CB-C4F1-4A43-A570-A120AFAA23C2}
inline constexpr pal::GUID kMSharedChannelLeafInterfaceId = {0x68CD38CB, 0xC4F1, 0x4A43, {0xA5, 0x70, 0xA1, 0x20, 0xAF, 0xAA, 0x23, 0xC2}};

class IMChannel : public IIdentifiedRemotable {
 public:
  virtual ZTResult getType(int32_t& type) = 0;
  virtual ZTResult getUUID(types::ChannelUUId& id) = 0;
  virtual ZTResult getAuthor(int32_t& author) = 0;
  virtual ZTResult getChNum(int32_t& channelNumber) = 0;
  virtual ZTResult getMode(int32_t& mode) = 0;
  // Replaces `set` with the channel's active packet ids.
  virtual ZTResult getActiveSet(IdSet& set) = 0;
  virtual ZTResult getEpoch(int32_t& epoch) = 0;
};

// The kinds a session's receive waits on; no operation of its own.
class IMChannelReceivable : public IMChannel {};

class IMCastChannelRoot : public IMChannel {
 public:
  virtual ZTResult setPreserve(bool preserve) = 0;
  virtual ZTResult getPreserve(bool& preserve) = 0;
  virtual ZTResult activate() = 0;
  virtual ZTResult deactivate() = 0;
  virtual ZTResult isActivated() = 0;
  virtual ZTResult setWeight(int32_t weight) = 0;
  virtual ZTResult getWeight(int32_t& weight) = 0;
  // Publishes one protected epoch whose active set becomes `newActiveSet`.
  virtual ZTResult send(const IdSet& newActiveSet, int32_t& epoch) = 0;
  // Publishes one protected epoch that removes `removedIds` and adds `addedIds`.
  virtual ZTResult send(const IdSet& removedIds, const IdSet& addedIds, int32_t& epoch) = 0;
  // The same without protection.
  virtual ZTResult sendInsec(const IdSet& newActiveSet, int32_t& epoch) = 0;
  virtual ZTResult sendInsec(const IdSet& removedIds, const IdSet& addedIds, int32_t& epoch) = 0;
};

class IMCastChannelLeaf : public IMChannelReceivable {
 public:
  virtual ZTResult subscribe() = 0;
  virtual ZTResult unsubscribe() = 0;
  virtual ZTResult isSubscribed() = 0;
  // Accepted and without effect: epochs reach a leaf as events of the session's receive.
  virtual ZTResult pull(int32_t value) = 0;
  // Lets go of a received epoch; packets no other held epoch lists are dropped.
  virtual ZTResult releaseEpoch(int32_t epoch) = 0;
};

class IMFanInChannelRoot : public IMChannelReceivable {
 public:
  virtual ZTResult activate() = 0;
  virtual ZTResult deactivate() = 0;
  virtual ZTResult isActivated() = 0;
  virtual ZTResult setWeight(int32_t weight) = 0;
  virtual ZTResult getWeight(int32_t& weight) = 0;
};

class IMFanInChannelLeaf : public IMChannel {
 public:
  virtual ZTResult subscribe() = 0;
  virtual ZTResult unsubscribe() = 0;
  virtual ZTResult isSubscribed() = 0;
  // Sends a copy of the bytes on slot 0, protected (send) or not (sendInsec).
  virtual ZTResult send(const ZTMemBlockPtr& data, int32_t& epoch) = 0;
  virtual ZTResult sendInsec(const ZTMemBlockPtr& data, int32_t& epoch) = 0;
};

class IMSharedChannelLeaf : public IMChannelReceivable {
 public:
  virtual ZTResult subscribe() = 0;
  virtual ZTResult unsubscribe() = 0;
  virtual ZTResult isSubscribed() = 0;
  // Sends a copy of the bytes on `slot` (1 and up; 2001 otherwise).
  virtual ZTResult send(const ZTMemBlockPtr& data, int32_t slot, int32_t& epoch) = 0;
  virtual ZTResult sendInsec(const ZTMemBlockPtr& data, int32_t slot, int32_t& epoch) = 0;
};

}  // namespace comm::mcapi

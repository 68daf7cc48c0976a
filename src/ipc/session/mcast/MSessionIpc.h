// The multicast session across processes. The session lives in the comm process; every plug-in
// that takes part holds a CMSessionIpcProxy (its pointer in the global interface table, so any
// thread of the plug-in may call it) and disposes its own adapter when it goes. Channels, groups
// and listeners cross as identified objects: what the session hands out becomes a proxy of its
// kind (the one already alive for that object when there is one), what comes back home is the
// object itself. A get or create that hands nothing out leaves the caller's pointer as it was.
//
// Packets cross as their bytes (no packet: a null BSTR), lists of packets as a SAFEARRAY, lists of
// ids as their bytes in order, sets sorted; the participant record and the received event in
// their own byte forms. A receive that answers an error hands out no event and leaves the
// caller's as it was; one that succeeds without an event answers 2002.
#pragma once

#include <memory>

#include "ipc/session/mcast/MCastChannelIpc.h"
#include "ipc/session/mcast/MFanInChannelIpc.h"
#include "ipc/session/mcast/MGroupIpc.h"
#include "ipc/session/mcast/MSessionListenerIpc.h"
#include "session/mcapi/IMSession.h"

template <>
struct IpcArg<const comm::mcapi::MParticipantInfo&> {
  static constexpr bool kOut = false;
  using Com = pal::BSTR;
  using Local = comm::mcapi::MParticipantInfo;
  using Holder = IpcBstr;
  static ZTResult send(const Local& v, Holder& h, IpcCallContext&) { return ipcRecordToBstr(v, h.out()); }
  static Com pass(Holder& h) { return h.get(); }
  static ZTResult take(Com c, Local& l, IpcCallContext&) { return ipcRecordFromBstr(c, l); }
};

template <>
struct IpcArg<comm::mcapi::MParticipantInfo&> {
  static constexpr bool kOut = true;
  using Com = pal::BSTR*;
  using Local = comm::mcapi::MParticipantInfo;
  using Holder = IpcBstr;
  static Com pass(Holder& h) { return h.out(); }
  static ZTResult receive(Holder& h, Local& v, IpcCallContext&) { return ipcRecordFromBstr(h.get(), v); }
  static ZTResult give(Local& l, Com c, IpcCallContext&) { return ipcRecordToBstr(l, c); }
};

// Only a successful receive hands an event out; an event that cannot be written or read is the
// call's answer (2026 for an unknown kind).
template <>
struct IpcArg<std::shared_ptr<comm::mcapi::MReceiveEvent>&> {
  static constexpr bool kOut = true;
  static constexpr bool kOnSuccessOnly = true;
  static constexpr bool kFailureStands = true;
  using Com = pal::BSTR*;
  using Local = std::shared_ptr<comm::mcapi::MReceiveEvent>;
  using Holder = IpcBstr;
  static Com pass(Holder& h) { return h.out(); }
  static ZTResult receive(Holder& h, Local& v, IpcCallContext&) {
    IpcRecordBytes bytes;
    ZTResult r = bytes.load(h.get());
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    Local event;
    r = comm::mcapi::MReceiveEvent::fromBytes(bytes.reader, event);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    v = std::move(event);
    return ZTError::eNoError;
  }
  static ZTResult give(Local& l, Com c, IpcCallContext&) {
    if (!l) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
    return ipcRecordToBstr(*l, c);
  }
};

struct MSessionIpc {
  using Interface = comm::mcapi::IMSession;
  static constexpr const char16_t* kName = u"IMSession";
  static constexpr const char* kComName = "IMSessionIpcAdapter";
  // {3C7E0DC0-5B2D-4E61-9A0F-1D2C3B4A5E01}
  static constexpr pal::GUID kComIid = {0x3C7E0DC0, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
  static constexpr bool kIdentified = true;
  static constexpr bool kGlobalTable = true;
  static constexpr auto kOps = std::make_tuple(
      ipcOp<&Interface::join>(u"join"), ipcOp<&Interface::leave>(u"leave"),
      ipcOp<&Interface::setCommParams>(u"setCommParams"), ipcOp<&Interface::registerListener>(u"registerListener"),
      ipcOp<&Interface::unregisterListener>(u"unregisterListener"),
      ipcOp<&Interface::createMCastChannelRoot>(u"createMCastChannelRoot"),
      ipcOp<&Interface::createMCastChannelLeaf>(u"createMCastChannelLeaf"),
      ipcOp<&Interface::createMFanInChannelRoot>(u"createMFanInChannelRoot"),
      ipcOp<&Interface::createMFanInChannelLeaf>(u"createMFanInChannelLeaf"),
      ipcOp<&Interface::createMSharedChannelLeaf>(u"createMSharedChannelLeaf"),
      ipcOp<&Interface::activateSharedChannel>(u"activateSharedChannel"),
      ipcOp<&Interface::destroyMChannel>(u"destroyMChannel"),
      ipcOp<&Interface::isMChannelCreated>(u"isMChannelCreated"),
      ipcOp<&Interface::getMCastChannelRoot>(u"getMCastChannelRoot"),
      ipcOp<&Interface::getMCastChannelLeaf>(u"getMCastChannelLeaf"),
      ipcOp<&Interface::getMFanInChannelRoot>(u"getMFanInChannelRoot"),
      ipcOp<&Interface::getMFanInChannelLeaf>(u"getMFanInChannelLeaf"),
      ipcOp<&Interface::getMSharedChannelLeaf>(u"getMSharedChannelLeaf"), ipcOp<&Interface::receive>(u"receive"),
      ipcOp<&Interface::receiveInsec>(u"receiveInsec"), ipcOp<&Interface::createPacket>(u"createPacket"),
      ipcOp<&Interface::createPacketInsec>(u"createPacketInsec"), ipcOp<&Interface::createPackets>(u"createPackets"),
      ipcOp<&Interface::destroyPacket>(u"destroyPacket"), ipcOp<&Interface::destroyPackets>(u"destroyPackets"),
      ipcOp<&Interface::getPacket>(u"getPacket"), ipcOp<&Interface::getPacketInsec>(u"getPacketInsec"),
      ipcOp<&Interface::getPackets>(u"getPackets"), ipcOp<&Interface::getTime>(u"getTime"),
      ipcOp<&Interface::destroyGroup>(u"destroyGroup"), ipcOp<&Interface::getGroup>(u"getGroup"),
      ipcOp<&Interface::getIdentityGroupId>(u"getIdentityGroupId"),
      ipcOp<&Interface::notifyValidInteraction>(u"notifyValidInteraction"),
      ipcOp<&Interface::promoteParticipant>(u"promoteParticipant"),
      ipcOp<&Interface::getParticipant>(u"getParticipant"), ipcOp<&Interface::getParticipantId>(u"getParticipantId"),
      ipcOp<&Interface::dumpInternalSetSync>(u"dumpInternalSetSync"), ipcOp<&Interface::inSession>(u"inSession"),
      ipcOp<&Interface::getId>(u"getId"), ipcOp<&Interface::createSA>(u"createSA"),
      ipcOp<&Interface::getSA>(u"getSA"), ipcOp<&Interface::getSPIs>(u"getSPIs"),
      ipcOp<&Interface::setDefaultSAs>(u"setDefaultSAs"), ipcOp<&Interface::setChannelSAs>(u"setChannelSAs"));
};
TVQ_IPC_BINDING_EXTERN(MSessionIpc);

using IMSessionIpcAdapter = IpcComInterface<MSessionIpc>;
using CMSessionIpcAdapter = CIpcAdapter<MSessionIpc>;

class CMSessionIpcProxy final : public CIpcProxy<MSessionIpc> {
 public:
  using IdSet = comm::mcapi::IdSet;
  using ChannelIdSet = comm::mcapi::ChannelIdSet;
  using ChannelUUId = comm::types::ChannelUUId;
  template <class T>
  using Ptr = std::shared_ptr<T>;

  static ZTResult createInstance(std::shared_ptr<comm::mcapi::IMSession>& out, pal::IUnknown* pointer) {
    return ipcCreateProxy<CMSessionIpcProxy>(out, pointer);
  }

  ZTResult join(int32_t& participantId) override;
  ZTResult leave() override;
  ZTResult setCommParams(const ZTContainer& commParams) override;
  ZTResult registerListener(const Ptr<comm::mcapi::IMSessionListener>& listener) override;
  ZTResult unregisterListener(const Ptr<comm::mcapi::IMSessionListener>& listener) override;
  ZTResult createMCastChannelRoot(int32_t channelNumber, int32_t mode, int32_t weight, bool preserve,
                                  const IdSet& accessGroups, Ptr<comm::mcapi::IMCastChannelRoot>& root) override;
  ZTResult createMCastChannelLeaf(const ChannelUUId& channel, int32_t mode,
                                  Ptr<comm::mcapi::IMCastChannelLeaf>& leaf) override;
  ZTResult createMFanInChannelRoot(int32_t channelNumber, int32_t weight, const IdSet& accessGroups,
                                   Ptr<comm::mcapi::IMFanInChannelRoot>& root) override;
  ZTResult createMFanInChannelLeaf(const ChannelUUId& channel, Ptr<comm::mcapi::IMFanInChannelLeaf>& leaf) override;
  ZTResult createMSharedChannelLeaf(int32_t channelNumber, Ptr<comm::mcapi::IMSharedChannelLeaf>& leaf) override;
  ZTResult activateSharedChannel(int32_t channelNumber, const IdSet& first, const IdSet& second) override;
  ZTResult destroyMChannel(const Ptr<comm::mcapi::IMChannel>& channel) override;
  ZTResult isMChannelCreated(const ChannelUUId& channel) override;
  ZTResult getMCastChannelRoot(int32_t channelNumber, Ptr<comm::mcapi::IMCastChannelRoot>& root) override;
  ZTResult getMCastChannelLeaf(const ChannelUUId& channel, Ptr<comm::mcapi::IMCastChannelLeaf>& leaf) override;
  ZTResult getMFanInChannelRoot(int32_t channelNumber, Ptr<comm::mcapi::IMFanInChannelRoot>& root) override;
  ZTResult getMFanInChannelLeaf(const ChannelUUId& channel, Ptr<comm::mcapi::IMFanInChannelLeaf>& leaf) override;
  ZTResult getMSharedChannelLeaf(int32_t channelNumber, Ptr<comm::mcapi::IMSharedChannelLeaf>& leaf) override;
  ZTResult receive(const ChannelIdSet& channels, float timeoutMs, Ptr<comm::mcapi::MReceiveEvent>& event) override;
  ZTResult receiveInsec(const ChannelIdSet& channels, float timeoutMs,
                        Ptr<comm::mcapi::MReceiveEvent>& event) override;
  ZTResult createPacket(const ZTMemBlockPtr& data, int32_t& packetId) override;
  ZTResult createPacketInsec(const ZTMemBlockPtr& data, int32_t& packetId) override;
  ZTResult createPackets(const std::vector<ZTMemBlockPtr>& data, std::vector<int32_t>& packetIds) override;
  ZTResult destroyPacket(int32_t packetId) override;
  ZTResult destroyPackets(const IdSet& packetIds) override;
  ZTResult getPacket(int32_t author, int32_t packetId, ZTMemBlockPtr& data) override;
  ZTResult getPacketInsec(int32_t author, int32_t packetId, ZTMemBlockPtr& data) override;
  ZTResult getPackets(int32_t author, const std::vector<int32_t>& packetIds, std::vector<ZTMemBlockPtr>& data) override;
  ZTResult getTime(int64_t& time) override;
  ZTResult destroyGroup(const Ptr<comm::mcapi::IMGroup>& group) override;
  ZTResult getGroup(int32_t groupId, Ptr<comm::mcapi::IMGroup>& group) override;
  ZTResult getIdentityGroupId(int32_t participantId, int32_t& groupId) override;
  ZTResult notifyValidInteraction(const ZTString& interaction) override;
  ZTResult promoteParticipant(int32_t participantId) override;
  ZTResult getParticipant(comm::mcapi::MParticipantInfo& participant) override;
  ZTResult getParticipantId(int32_t& participantId) override;
  ZTResult dumpInternalSetSync() override;
  ZTResult inSession() override;
  ZTResult getId(int64_t& sessionId) override;
  ZTResult createSA(int32_t spi, uint32_t encryptionPolicy, const ZTMemBlockPtr& encryptionKey,
                    uint32_t integrityPolicy, const ZTMemBlockPtr& integrityKey) override;
  ZTResult getSA(int32_t spi, uint32_t& encryptionPolicy, ZTMemBlockPtr& encryptionKey, uint32_t& integrityPolicy,
                 ZTMemBlockPtr& integrityKey) override;
  ZTResult getSPIs(std::vector<uint8_t>& spis) override;
  ZTResult setDefaultSAs(int32_t epochSpi, int32_t packetSpi) override;
  ZTResult setChannelSAs(int32_t channelNumber, int32_t epochSpi, int32_t packetSpi) override;
};

template <>
struct IpcBindingOf<comm::mcapi::IMSession> {
  using Desc = MSessionIpc;
  using Proxy = CMSessionIpcProxy;
  static constexpr bool kKeepWhenNone = true;
};

inline const bool gMSessionIpcMarshaler = ipcMarshalerFlag<MSessionIpc>();

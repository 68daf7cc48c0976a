/*
 * Stores each field of a security message under a fixed member name in the container the class
 * derives from, so setting a field is a container write and an absent one shows up as a failed
 * read. The number and list getters pass that failure on to the caller, while the flag getters
 * turn it into false. A sender fills in members and calls toPayload; a receiver calls fromPayload
 * and then uses the same getters. The trace helpers only read, and print 0 for what they cannot
 * find.
 */
#include "e2esec/E2ESecSupport.h"
#include "e2esec/messages/SecurityMessage.h"

namespace e2esec {
namespace {

constexpr const char16_t* kType = u"SecMsgType";
constexpr const char16_t* kAuthPktId = u"AuthPktId";
constexpr const char16_t* kInResponseTo = u"InResponseToPktId";
constexpr const char16_t* kRecipient = u"RecipientPartId";
constexpr const char16_t* kConnectionId = u"ConnectionId";
constexpr const char16_t* kConnectFlag = u"ConnectFlag";
constexpr const char16_t* kBroadcastFlag = u"BroadcastFlag";
constexpr const char16_t* kAuthVol = u"AuthVol";
constexpr const char16_t* kAddToAtdG = u"AddToAtdG";
constexpr const char16_t* kRejectList = u"RejectList";

// Indexed directly by the SecMsgType number, so the order must follow the enum: entry 3 is
// eSaRequest. A new type needs its name here and a higher bound in getTypeName.
constexpr const char16_t* kTypeNames[] = {
    u"eSecMsgTypeNull",      u"eSrpBegin",        u"eSrpContinue",       u"eSaRequest", u"eSaReply",
    u"eAddToAuthGrpRequest", u"eSrpVerifyFailed", u"eAddToAuthGrpReply", u"eReject",    u"ePleaseQuitSession",
};


// A flag reads as false when it is missing or not a boolean.
bool flag(const ZTContainer& c, const char16_t* name) {
  bool value = false;
  return !c.getBool(name, value).isError() && value;
}

}  // namespace

ZTResult SecurityMessage::setSecMsgType(int32_t type) { return E2E_LOCATED(setInt32(kType, type)); }
ZTResult SecurityMessage::getSecMsgType(int32_t& type) const { return E2E_LOCATED(getInt32(kType, type)); }
ZTResult SecurityMessage::setAuthPktId(int32_t id) { return E2E_LOCATED(setInt32(kAuthPktId, id)); }
ZTResult SecurityMessage::getAuthPktId(int32_t& id) const { return E2E_LOCATED(getInt32(kAuthPktId, id)); }
ZTResult SecurityMessage::setInResponseToPktId(int32_t id) { return E2E_LOCATED(setInt32(kInResponseTo, id)); }
ZTResult SecurityMessage::getInResponseToPktId(int32_t& id) const { return E2E_LOCATED(getInt32(kInResponseTo, id)); }
ZTResult SecurityMessage::setRecipientPartId(int32_t id) { return E2E_LOCATED(setInt32(kRecipient, id)); }
ZTResult SecurityMessage::getRecipientPartId(int32_t& id) const { return E2E_LOCATED(getInt32(kRecipient, id)); }
ZTResult SecurityMessage::setConnectionId(int32_t id) { return E2E_LOCATED(setInt32(kConnectionId, id)); }
ZTResult SecurityMessage::getConnectionId(int32_t& id) const { return E2E_LOCATED(getInt32(kConnectionId, id)); }

ZTResult SecurityMessage::setConnectFlag() { return E2E_LOCATED(setBool(kConnectFlag, true)); }
// Only the read's success counts: a member stored as false still gives true here, while getAuthVol
// would give false for it.
bool SecurityMessage::getConnectFlag() const {
  bool value = false;
  return !getBool(kConnectFlag, value).isError();
}
ZTResult SecurityMessage::setBroadcastFlag() { return E2E_LOCATED(setBool(kBroadcastFlag, true)); }
ZTResult SecurityMessage::setAuthVol() { return E2E_LOCATED(setBool(kAuthVol, true)); }
bool SecurityMessage::getAuthVol() const { return flag(*this, kAuthVol); }
ZTResult SecurityMessage::setAddToAtdG() { return E2E_LOCATED(setBool(kAddToAtdG, true)); }
bool SecurityMessage::getAddToAtdG() const { return flag(*this, kAddToAtdG); }

ZTResult SecurityMessage::setRejectList(const std::vector<int32_t>& ids) {
  return E2E_LOCATED(setInt32Array(kRejectList, ids));
}
ZTResult SecurityMessage::getRejectList(std::vector<int32_t>& ids) const {
  return E2E_LOCATED(getInt32Array(kRejectList, ids));
}

void SecurityMessage::getTypeName(int32_t type, ZTString& name) {
  // Both ends are checked because the number may come from a received message and is used as an
  // array index; 0 to 9 pass.
  if (type < 0 || type > ePleaseQuitSession) return;
  name = ZTString(kTypeNames[type]);
}

ZTString SecurityMessage::toTraceString(int32_t senderPartId) const {
  auto read = [this](const char16_t* member) {
    int32_t value = 0;
    return getInt32(member, value).isError() ? 0 : value;
  };
  // Participant number 0 stands for no sender, which marks the line as outgoing; the recipient
  // member is read only in that case.
  const bool received = senderPartId != 0;
  ZTString line;
  line.formatN(1024, u"[%s PartId=<%d>, Type=<%d>, AuthPId=<%d>, InResponseToPId=<%d>]",
               received ? u"Rx From" : u"Tx To", received ? senderPartId : read(kRecipient), read(kType),
               read(kAuthPktId), read(kInResponseTo));
  return line;
}

ZTResult SecurityMessage::toPayload(std::shared_ptr<ZTMemBlock>& payload) const {
  // Drops the block the caller passed in, so an old payload is not mistaken for the new one.
  payload.reset();
  const ZTResult r = ZTResultCode(writeToMemBlock(payload));
  return E2E_LOCATED(r);
}

ZTResult SecurityMessage::fromPayload(const std::shared_ptr<ZTMemBlock>& payload, SecurityMessage& out) {
  if (!payload) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  // Reading goes into a local message, so a payload that fails halfway leaves the caller's message
  // as it was.
  SecurityMessage read;
  const ZTResult r = read.readFromMemBlock(payload);
  if (r.isError()) return E2E_LOCATED(r);
  out = std::move(read);
  return r;
}

}  // namespace e2esec

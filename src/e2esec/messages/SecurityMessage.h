// SecurityMessage: one message of end-to-end authentication between participants. All state is
// in container members: the routing members below, plus those that the SRP steps and the key
// manager add to the same container. It travels as the container's archive stream form (4-byte
// big-endian count, bare XML text, one zero byte) in the payload of one packet.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

namespace e2esec {

enum SecMsgType : int32_t {
  eSecMsgTypeNull = 0,
  eSrpBegin = 1,
  eSrpContinue = 2,
  eSaRequest = 3,
  eSaReply = 4,
  eAddToAuthGrpRequest = 5,
  eSrpVerifyFailed = 6,
  eAddToAuthGrpReply = 7,
  eReject = 8,
  ePleaseQuitSession = 9,
};

class SecurityMessage : public ZTContainer {
 public:
  SecurityMessage() = default;
  explicit SecurityMessage(const ZTContainer& other) : ZTContainer(other) {}
  ~SecurityMessage() override = default;

  ZTResult setSecMsgType(int32_t type);
  ZTResult getSecMsgType(int32_t& type) const;
  ZTResult setAuthPktId(int32_t id);
  ZTResult getAuthPktId(int32_t& id) const;
  ZTResult setInResponseToPktId(int32_t id);
  ZTResult getInResponseToPktId(int32_t& id) const;
  ZTResult setRecipientPartId(int32_t id);
  ZTResult getRecipientPartId(int32_t& id) const;
  ZTResult setConnectionId(int32_t id);
  ZTResult getConnectionId(int32_t& id) const;

  // The flags are only ever written as true.
  ZTResult setConnectFlag();
  // Present and readable as a boolean, whatever its value.
  bool getConnectFlag() const;
  ZTResult setBroadcastFlag();
  ZTResult setAuthVol();
  // The stored value; false when missing.
  bool getAuthVol() const;
  ZTResult setAddToAtdG();
  bool getAddToAtdG() const;

  ZTResult setRejectList(const std::vector<int32_t>& ids);
  ZTResult getRejectList(std::vector<int32_t>& ids) const;

  // The type's text name; an unknown number leaves `name` unchanged.
  static void getTypeName(int32_t type, ZTString& name);
  // One log line: "Rx From" the sender when senderPartId is not 0, else "Tx To" the recipient.
  ZTString toTraceString(int32_t senderPartId) const;

  // The packet payload form and its reader.
  ZTResult toPayload(std::shared_ptr<ZTMemBlock>& payload) const;
  static ZTResult fromPayload(const std::shared_ptr<ZTMemBlock>& payload, SecurityMessage& out);
};

}  // namespace e2esec

// The nodes of the matchmaking flows: joining by support key, the unattended request (approval,
// polling for the expert's session), host authentication and the removal of unattended support.
#pragma once

#include <cstdint>
#include <memory>

#include "launcher/matchmaking/FlowNode.h"

namespace MMCommand {
inline constexpr int32_t eGetMeetingId = 27;
inline constexpr int32_t eMeetingIdStatus = 29;
inline constexpr int32_t eCanShowApproval = 47;
inline constexpr int32_t eShowApproval = 65;
inline constexpr int32_t eRequestWithdrawn = 71;
}  // namespace MMCommand

// Resource ids of the titles of a failed join and a failed unattended request.
inline constexpr int32_t kJoinFailedTitle = 36880;
inline constexpr int32_t kUnattendedFailedTitle = 36881;

class MMStart final : public FlowNode {
 public:
  explicit MMStart(int32_t mode) : FlowNode(u"MMStart::enter()"), mode_(mode) {}
  int32_t enter() override;

 private:
  int32_t mode_;
};

class MMGetMeetingID final : public FlowNode {
 public:
  MMGetMeetingID() : FlowNode(u"MMGetMeetingID::enter()") {}
  int32_t enter() override;
  int32_t onUIEvent(int32_t code, const ZTContainer& reply) override;
};

class MMVerifyMeetingID final : public FlowNode {
 public:
  explicit MMVerifyMeetingID(int32_t mode) : FlowNode(u"MMVerifyMeetingID::enter()"), mode_(mode) {}
  int32_t enter() override;

 protected:
  void onBrokerReply(const ZTContainer& reply) override;
  void onBrokerFailure(const ZTResult& result, const ZTContainer& reply) override;

 private:
  void afterFailure_(ZTContainer& status);
  int32_t mode_;
};

class MMGetVersionInfo final : public FlowNode {
 public:
  MMGetVersionInfo() : FlowNode(u"MMGetVersionInfo::enter()") {}
  int32_t enter() override;

 protected:
  void onBrokerReply(const ZTContainer& reply) override;
};

// Prepares the description of a server error; a lapsed login (7403) asks for the login again and
// then goes on with the follow-up node when there is one.
class MMServerError final : public FlowNode {
 public:
  MMServerError(int32_t title, const ZTResult& error, int32_t lockoutMinutes = 0,
                std::shared_ptr<FlowNode> followUp = nullptr)
      : FlowNode(u"MMServerError::enter()"),
        title_(title),
        error_(error),
        lockoutMinutes_(lockoutMinutes),
        followUp_(std::move(followUp)) {}
  int32_t enter() override;

 private:
  int32_t title_;
  ZTResult error_;
  int32_t lockoutMinutes_;
  std::shared_ptr<FlowNode> followUp_;
};

// The title of a failed login.
inline constexpr int32_t kInvalidLoginTitle = 0;

// The expert-information flow: the stored expert's information from the broker, the expert's
// login, and a new unattended access code.
class MMGetExpertInfo final : public FlowNode {
 public:
  MMGetExpertInfo() : FlowNode(u"MMGetExpertInfo::enter()") {}
  int32_t enter() override;

 protected:
  void onBrokerReply(const ZTContainer& reply) override;
};

class MMLogin final : public FlowNode {
 public:
  explicit MMLogin(int32_t mode) : FlowNode(u"MMLogin::enter()"), mode_(mode) {}
  int32_t enter() override;
  int32_t onUIEvent(int32_t code, const ZTContainer& reply) override;

 private:
  int32_t mode_;
};

class MMAuthenticate final : public FlowNode {
 public:
  explicit MMAuthenticate(int32_t mode) : FlowNode(u"MMAuthenticate::enter()"), mode_(mode) {}
  int32_t enter() override;

 private:
  int32_t mode_;
};

class MMRefreshAuthenticationToken final : public FlowNode {
 public:
  MMRefreshAuthenticationToken() : FlowNode(u"MMRefreshAuthenticationToken::enter()") {}
  int32_t enter() override;

 protected:
  void onBrokerReply(const ZTContainer& reply) override;
  void onBrokerFailure(const ZTResult& result, const ZTContainer& reply) override;
};

class MMChangeAccessCode final : public FlowNode {
 public:
  MMChangeAccessCode() : FlowNode(u"MMChangeAccessCode::enter()") {}
  int32_t enter() override;
  int32_t onUIEvent(int32_t code, const ZTContainer& reply) override;
};

class MMCustomerApproval final : public FlowNode {
 public:
  MMCustomerApproval(int32_t mode, bool uiAvailable)
      : FlowNode(u"MMCustomerApproval::enter()"), mode_(mode), uiAvailable_(uiAvailable) {}
  int32_t enter() override;
  int32_t onUIEvent(int32_t code, const ZTContainer& reply) override;

 protected:
  void onBrokerReply(const ZTContainer& reply) override { leave(MMResult::eGoOn); }
  void onBrokerFailure(const ZTResult& result, const ZTContainer& reply) override;

 private:
  int32_t sendConnectionAccepted_(bool accepted);
  int32_t mode_;
  bool uiAvailable_;
  int64_t expertKey_ = -1;
};

class MMPollForJoin final : public FlowNode {
 public:
  // The one-minute window starts now.
  MMPollForJoin(int32_t mode, const std::shared_ptr<FlowClock>& clock);
  int32_t enter() override;

 protected:
  void onBrokerReply(const ZTContainer& reply) override;
  void onBrokerFailure(const ZTResult& result, const ZTContainer& reply) override;

 private:
  ZTResult poll_();
  int32_t mode_;
  std::shared_ptr<FlowClock> clock_;
  int64_t deadlineMs_;
};

class MMUSRemove final : public FlowNode {
 public:
  MMUSRemove() : FlowNode(u"MMUSRemove::enter()") {}
  int32_t enter() override;

 protected:
  void onBrokerReply(const ZTContainer& reply) override;
};

class MMAuthenticateHost final : public FlowNode {
 public:
  MMAuthenticateHost() : FlowNode(u"MMAuthenticateHost::enter()") {}
  int32_t enter() override;

 protected:
  void onBrokerReply(const ZTContainer& reply) override;
  void onBrokerFailure(const ZTResult& result, const ZTContainer& reply) override;

 private:
  int32_t failureTail_(int32_t result);
};

// The stored unattended values into the flow data; false when unattended support is not set up.
bool loadStoredUnattendedValues(MMFlowData& data);

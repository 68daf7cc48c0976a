// The handlers of the commands that carry a decision or a reply of their own: requests (1), the
// reply to a reboot request (3 and 4), the upgrade to the service (6), the unattended set-up (7)
// and the blocking of screen playback (8). The plug-in passes its operations as functions; an
// empty one does nothing and answers success.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "sessioncontrol/plugin/CFireAndForgetRPC.h"

// Command 1. A request is answered with a RequestInfo (Status 0 accepted, 1 refused, 2 failed,
// and Params) as the status of the request's command id.
class RequestCommand : public ICoreEventListener {
 public:
  struct Hooks {
    std::function<ZTResult(int32_t command, int32_t publisher, const ZTContainer& data)> onRequest;
    std::function<ZTResult(int32_t command, int32_t publisher, const ZTContainer& params)> onAccepted;
    std::function<ZTResult(int32_t command, int32_t publisher, const ZTContainer& params)> onRefused;
    std::function<ZTResult(int32_t command, int32_t publisher, const ZTContainer& params)> onFailed;
    CommandTimeoutHandler onTimeout;
  };
  static constexpr int32_t kAccepted = 0;
  static constexpr int32_t kRefused = 1;
  static constexpr int32_t kFailed = 2;

  RequestCommand(std::shared_ptr<ISharedCommands> commands, Hooks hooks);
  ZTResult handleCoreEvent(const CCoreEvent& event) override;
  // Publishes the request to one participant.
  ZTResult request(const ZTContainer& data, int32_t participant);
  ZTResult answerRequest(int32_t command, int32_t publisher, int32_t status, const ZTContainer& params);

 private:
  std::shared_ptr<ISharedCommands> commands_;
  Hooks hooks_;
};

// Commands 3 and 4: the customer's "reboot now" (3) and "do not reboot" (4) to the requester.
class RebootResponseCommand : public ICoreEventListener {
 public:
  struct Hooks {
    std::function<ZTResult(int32_t publisher)> onReboot;
    std::function<ZTResult(int32_t publisher)> onNoReboot;
    CommandTimeoutHandler onTimeout;
  };
  RebootResponseCommand(std::shared_ptr<ISharedCommands> commands, Hooks hooks);
  ZTResult handleCoreEvent(const CCoreEvent& event) override;
  // Publishes 3 (reboot) or 4 to the requester with empty data.
  ZTResult reply(bool reboot, int32_t requester);

 private:
  std::shared_ptr<ISharedCommands> commands_;
  Hooks hooks_;
};

// Command 6: the receipt keeps the publisher; the answer is a Status addressed to it.
class UpgradeToServiceCommand : public FireWithManualResponseRPC {
 public:
  UpgradeToServiceCommand(std::shared_ptr<ISharedCommands> commands, std::function<ZTResult()> onUpgrade,
                          std::function<ZTResult(int32_t status)> onAnswer = nullptr,
                          CommandTimeoutHandler onTimeout = nullptr);
  ZTResult answerStatus(int32_t status);
};

// Command 7: the receipt names the requester; the answer goes to it.
class SetupUnattendedCommand : public ICoreEventListener {
 public:
  struct Hooks {
    std::function<ZTResult(int32_t requester)> onSetup;
    std::function<ZTResult(const ZTContainer& data)> onAnswer;
    CommandTimeoutHandler onTimeout;
  };
  SetupUnattendedCommand(std::shared_ptr<ISharedCommands> commands, Hooks hooks);
  ZTResult handleCoreEvent(const CCoreEvent& event) override;
  ZTResult answer(const ZTContainer& data);
  int32_t requester();

 private:
  std::shared_ptr<ISharedCommands> commands_;
  Hooks hooks_;
  int32_t requester_ = 0;
  ZTMutex lock_;
};

// Command 8: Blocked and UnattendedSetup; a receipt is answered at once.
class BlockScreenPlaybackCommand : public ICoreEventListener {
 public:
  struct Hooks {
    std::function<ZTResult(bool blocked, bool unattendedSetup)> onBlock;
    std::function<ZTResult(bool blocked)> onAnswer;
  };
  BlockScreenPlaybackCommand(std::shared_ptr<ISharedCommands> commands, Hooks hooks);
  ZTResult handleCoreEvent(const CCoreEvent& event) override;
  ZTResult publish(bool blocked, bool unattendedSetup);
  bool blocked();

 private:
  std::shared_ptr<ISharedCommands> commands_;
  Hooks hooks_;
  bool blocked_ = false;
  ZTMutex lock_;
};

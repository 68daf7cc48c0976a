// ISharedCommands: the four shared-command operations the command handlers use, so that a handler
// can be driven without a joined session. CoreSharedCommands forwards them to a core session's
// shared-command manager and answers 2021 while that core is not initialised (its managers do not
// exist before).
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTResult.h"

class CCoreSession;

class ISharedCommands {
 public:
  virtual ~ISharedCommands() = default;
  virtual ZTResult publishCommandToAll(int32_t commandId, int32_t commandType, const ZTContainer& data) = 0;
  virtual ZTResult publishCommandToParticipant(int32_t commandId, int32_t commandType, const ZTContainer& data,
                                               int32_t participant) = 0;
  virtual ZTResult publishStatus(int32_t commandId, int32_t publisher, const ZTContainer& status) = 0;
  virtual ZTResult removeCommand(int32_t commandId) = 0;
};

class CoreSharedCommands : public ISharedCommands {
 public:
  explicit CoreSharedCommands(std::shared_ptr<CCoreSession> core) : core_(std::move(core)) {}
  ZTResult publishCommandToAll(int32_t commandId, int32_t commandType, const ZTContainer& data) override;
  ZTResult publishCommandToParticipant(int32_t commandId, int32_t commandType, const ZTContainer& data,
                                       int32_t participant) override;
  ZTResult publishStatus(int32_t commandId, int32_t publisher, const ZTContainer& status) override;
  ZTResult removeCommand(int32_t commandId) override;

 private:
  std::shared_ptr<CCoreSession> core_;
};

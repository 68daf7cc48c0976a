// The shared-command handlers: one object per command id turns the core events of its id (kind
// 10 received, 11 answered, 12 timed out) into calls of the plug-in, and publishes and answers
// its id (always command type 0: one command of the id for the whole session).
//
// CFireAndForgetRPC answers every received command at once with an empty status and keeps at
// most one publication of its id in flight: sends made meanwhile are kept, the latest replacing
// the earlier, and sent when the answer (or the time-out) of the one in flight arrives.
// FireWithManualResponseRPC publishes at once and leaves the answer of a received command to its
// owner.
//
// The typed forms decode the received command for the plug-in's handler; the plug-in passes the
// handler as a function. An empty time-out function makes a time-out answer 2020.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "runtime/containers/ZTContainer.h"
#include "runtime/sync/ZTMutex.h"
#include "sessioncontrol/core/CCoreEvent.h"
#include "sessioncontrol/core/ICoreEventListener.h"
#include "sessioncontrol/plugin/ISharedCommands.h"

using CommandTimeoutHandler = std::function<ZTResult(int32_t commandId)>;

class CFireAndForgetRPC : public ICoreEventListener {
 public:
  CFireAndForgetRPC(int32_t id, std::shared_ptr<ISharedCommands> commands, CommandTimeoutHandler onTimeout = nullptr);
  ~CFireAndForgetRPC() override = default;

  ZTResult handleCoreEvent(const CCoreEvent& event) override;
  virtual ZTResult sendTo(const ZTContainer& data, int32_t participant);
  virtual ZTResult send(const ZTContainer& data);
  virtual ZTResult answer(int32_t publisher);
  virtual ZTResult answer(const ZTContainer& data, int32_t publisher);

  int32_t id() const { return id_; }
  bool canSend();
  bool sendPending();

 protected:
  // Decodes the command and calls the typed handler.
  virtual ZTResult onReceived(const CCorePublishedInfo& info) = 0;
  // Under the lock: the data and recipient of the waiting publication.
  virtual void keepPending(const ZTContainer& data, int32_t participant);

  ISharedCommands& commands() { return *commands_; }

 private:
  // Publishes to one participant, or to all for 0.
  ZTResult publish(const ZTContainer& data, int32_t participant);
  // The answer or time-out of the publication in flight: frees the handler and sends what it kept.
  ZTResult release(bool removeIt);

  int32_t id_;
  std::shared_ptr<ISharedCommands> commands_;
  CommandTimeoutHandler onTimeout_;
  bool canSend_ = true;
  bool sendPending_ = false;
  ZTContainer pendingData_;
  int32_t pendingRecipient_ = 0;
  ZTMutex lock_;
};

// How a received command reaches the plug-in.
namespace commandform {
struct Trigger {
  using Handler = std::function<ZTResult()>;
  static ZTResult call(const Handler& handler, const CCorePublishedInfo&) { return handler(); }
};
struct BoolValue {
  using Handler = std::function<ZTResult(bool)>;
  static ZTResult call(const Handler& handler, const CCorePublishedInfo& info);
};
struct StringValue {
  using Handler = std::function<ZTResult(const ZTString&)>;
  static ZTResult call(const Handler& handler, const CCorePublishedInfo& info);
};
struct Status {
  using Handler = std::function<ZTResult(int32_t)>;
  static ZTResult call(const Handler& handler, const CCorePublishedInfo& info);
};
struct Data {
  using Handler = std::function<ZTResult(const ZTContainer&)>;
  static ZTResult call(const Handler& handler, const CCorePublishedInfo& info) { return handler(info.getData()); }
};
struct Publisher {
  using Handler = std::function<ZTResult(int32_t)>;
  static ZTResult call(const Handler& handler, const CCorePublishedInfo& info) {
    return handler(info.getPublisher());
  }
};
}  // namespace commandform

template <class Form>
class FireAndForgetCommand : public CFireAndForgetRPC {
 public:
  FireAndForgetCommand(int32_t id, std::shared_ptr<ISharedCommands> commands, typename Form::Handler handler,
                       CommandTimeoutHandler onTimeout = nullptr)
      : CFireAndForgetRPC(id, std::move(commands), std::move(onTimeout)), handler_(std::move(handler)) {}

 protected:
  ZTResult onReceived(const CCorePublishedInfo& info) override {
    return handler_ ? Form::call(handler_, info) : ZTResult(ZTError::eNoError);
  }

 private:
  typename Form::Handler handler_;
};

// Publishes at once; a received command is only handed on (its owner answers it later), an
// answer received removes the command and goes to the answer handler with its data.
class FireWithManualResponseRPC : public ICoreEventListener {
 public:
  using Received = std::function<ZTResult(int32_t publisher, const ZTContainer& data)>;
  using Answered = std::function<ZTResult(const ZTContainer& status)>;

  FireWithManualResponseRPC(int32_t id, std::shared_ptr<ISharedCommands> commands, Received onReceived,
                            Answered onAnswer = nullptr, CommandTimeoutHandler onTimeout = nullptr);
  ~FireWithManualResponseRPC() override = default;

  ZTResult handleCoreEvent(const CCoreEvent& event) override;
  virtual ZTResult sendTo(const ZTContainer& data, int32_t participant);
  virtual ZTResult send(const ZTContainer& data);
  virtual ZTResult answer(int32_t publisher);
  virtual ZTResult answer(const ZTContainer& data, int32_t publisher);
  // The answer to the publisher of the last command received.
  ZTResult answerStored(const ZTContainer& data);
  int32_t storedPublisher();
  int32_t id() const { return id_; }

 protected:
  ISharedCommands& commands() { return *commands_; }

 private:
  int32_t id_;
  std::shared_ptr<ISharedCommands> commands_;
  Received onReceived_;
  Answered onAnswer_;
  CommandTimeoutHandler onTimeout_;
  int32_t publisher_ = 0;
  ZTMutex lock_;
};

// What every automation entry point shares: CQBNEntryPointBase answers the identity operations and
// keeps the set of command packages it implements; QBNEntryPointLazyBase answers commands from
// tables of handlers that each entry-point class's handlers fill at program load.
//
// A handler belongs to one entry-point class, named by that class's tag, and carries the
// descriptor of its request message; the tables map the request's full type name to the handler.
// The tables are complete when the constructor returns and are read without a lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <google/protobuf/message.h>

#include "automation/ipc/EntryPointIpc.h"
#include "runtime/sync/ZTMutex.h"

class QBNEntryPointLazyBase;

// The identity of an entry-point class: the address of one static object of that class.
using QBNEntryPointTag = const void*;

class CQBNEntryPointBase : public CRemotableObject<IQBNApplicationEntryPoint> {
 public:
  CQBNEntryPointBase();
  ZTResult implementInterface(const std::string& name) override;
  ZTResult stopDelegator(int32_t) override { return ZTError::eNoError; }
  // A name already present stays once; always 2000.
  virtual ZTResult addInterface(const std::string& name);

 private:
  ZTMutex interfacesMutex_;
  std::set<std::string> interfaces_;
};

class QBNCommandHandler {
 public:
  QBNCommandHandler(QBNEntryPointTag tag, const google::protobuf::Descriptor* requestType)
      : tag_(tag), requestType_(requestType) {}
  virtual ~QBNCommandHandler() = default;
  QBNEntryPointTag tag() const { return tag_; }
  const google::protobuf::Descriptor* requestType() const { return requestType_; }

 private:
  QBNEntryPointTag tag_;
  const google::protobuf::Descriptor* requestType_;
};

class QBNSyncCommandHandler : public QBNCommandHandler {
 public:
  using QBNCommandHandler::QBNCommandHandler;
  virtual ZTResult sendCommand(QBNEntryPointLazyBase& entryPoint, const google::protobuf::Message& request,
                               std::string& response) = 0;
};

class QBNAsyncCommandHandler : public QBNCommandHandler {
 public:
  using QBNCommandHandler::QBNCommandHandler;
  virtual ZTResult postCommand(QBNEntryPointLazyBase& entryPoint, const google::protobuf::Message& request,
                               const std::shared_ptr<IQBNAsyncCallback>& callback) = 0;
};

class QBNEventHandler : public QBNCommandHandler {
 public:
  using QBNCommandHandler::QBNCommandHandler;
  virtual ZTResult waitForEvent(QBNEntryPointLazyBase& entryPoint, const google::protobuf::Message& event,
                                int32_t value) = 0;
};

// The process-wide list of every handler, filled by static initialisers.
struct QBNStaticEntryPointList {
  std::vector<std::shared_ptr<QBNSyncCommandHandler>> syncCommands;
  std::vector<std::shared_ptr<QBNAsyncCommandHandler>> asyncCommands;
  std::vector<std::shared_ptr<QBNEventHandler>> events;

  bool addSyncCommand(std::shared_ptr<QBNSyncCommandHandler> handler);
  bool addAsyncCommand(std::shared_ptr<QBNAsyncCommandHandler> handler);
};
QBNStaticEntryPointList& getStaticEntryPointList();

class QBNEntryPointLazyBase : public CQBNEntryPointBase {
 public:
  explicit QBNEntryPointLazyBase(QBNEntryPointTag tag);
  ZTResult getCommandType(const std::string& name, int32_t& type) override;
  ZTResult sendCommand(const QBNObject& command, std::string& response) override;
  ZTResult postCommand(const QBNObject& command, const std::shared_ptr<IQBNAsyncCallback>& callback) override;
  ZTResult hasEvent(const std::string& name) override;
  ZTResult waitForEvent(const QBNObject& event, int32_t value) override;

 private:
  std::map<std::string, std::shared_ptr<QBNSyncCommandHandler>> syncCommands_;
  std::map<std::string, std::shared_ptr<QBNAsyncCommandHandler>> asyncCommands_;
  std::map<std::string, std::shared_ptr<QBNEventHandler>> events_;
};

// The tag object of entry-point class EP.
template <class EP>
inline const char kQBNEntryPointTag = 0;

// The layer through which entry-point class EP reaches the lazy base with its own tag.
template <class EP>
class QBNEntryPointLazy : public QBNEntryPointLazyBase {
 public:
  QBNEntryPointLazy() : QBNEntryPointLazyBase(&kQBNEntryPointTag<EP>) {}
};

// A handler that runs a member of EP with the request as its own message type.
template <class EP, class Request>
class QBNSyncMemberHandler final : public QBNSyncCommandHandler {
 public:
  using Method = ZTResult (EP::*)(const Request&, std::string&);
  explicit QBNSyncMemberHandler(Method method)
      : QBNSyncCommandHandler(&kQBNEntryPointTag<EP>, Request::descriptor()), method_(method) {}
  ZTResult sendCommand(QBNEntryPointLazyBase& entryPoint, const google::protobuf::Message& request,
                       std::string& response) override {
    return (static_cast<EP&>(entryPoint).*method_)(static_cast<const Request&>(request), response);
  }

 private:
  Method method_;
};

template <class EP, class Request>
class QBNAsyncMemberHandler final : public QBNAsyncCommandHandler {
 public:
  using Method = ZTResult (EP::*)(const Request&, const std::shared_ptr<IQBNAsyncCallback>&);
  explicit QBNAsyncMemberHandler(Method method)
      : QBNAsyncCommandHandler(&kQBNEntryPointTag<EP>, Request::descriptor()), method_(method) {}
  ZTResult postCommand(QBNEntryPointLazyBase& entryPoint, const google::protobuf::Message& request,
                       const std::shared_ptr<IQBNAsyncCallback>& callback) override {
    return (static_cast<EP&>(entryPoint).*method_)(static_cast<const Request&>(request), callback);
  }

 private:
  Method method_;
};

// For static initialisers: `const bool k = addQBNSyncCommand<EP, Request>(&EP::method);`
template <class EP, class Request>
bool addQBNSyncCommand(typename QBNSyncMemberHandler<EP, Request>::Method method) {
  return getStaticEntryPointList().addSyncCommand(std::make_shared<QBNSyncMemberHandler<EP, Request>>(method));
}
template <class EP, class Request>
bool addQBNAsyncCommand(typename QBNAsyncMemberHandler<EP, Request>::Method method) {
  return getStaticEntryPointList().addAsyncCommand(std::make_shared<QBNAsyncMemberHandler<EP, Request>>(method));
}

#include "automation/entrypoints/QBNEntryPoint.h"

#include "automation/ZTError.pb.h"

namespace {

constexpr ZTResultCode kUnknownRequest = QBNAgentLib::ZTError::ZTResult::ZTQBNAgentError_eUnknownRequest;

// Parses `payload` as a new message of the handler's request type and runs `call` on it.
template <class Handler, class Call>
ZTResult runParsed(const Handler& handler, const std::string& payload, const char16_t* parseError, Call call) {
  const google::protobuf::Message* prototype =
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(handler.requestType());
  if (!prototype) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  std::unique_ptr<google::protobuf::Message> message(prototype->New());
  if (!message->ParseFromString(payload)) return ztErrorAt(ZTError::eBadFormat, parseError, ZT_HERE);
  ZTResult result = call(*message);
  if (result.isError()) return ztResultAt(result, ZT_HERE);
  return result;
}

template <class Table>
void fillTable(CQBNEntryPointBase& entryPoint, QBNEntryPointTag tag, const Table& handlers,
               std::map<std::string, typename Table::value_type>& table) {
  for (const auto& handler : handlers) {
    if (!handler || handler->tag() != tag) continue;
    entryPoint.addInterface(handler->requestType()->file()->package());
    table[handler->requestType()->full_name()] = handler;
  }
}

}  // namespace

CQBNEntryPointBase::CQBNEntryPointBase() : interfacesMutex_(u"CQBNEntryPointBase::_interfacesMutex") {}

ZTResult CQBNEntryPointBase::implementInterface(const std::string& name) {
  ZTGuard<ZTMutex> guard(&interfacesMutex_);
  if (guard.holdCount() == 0) return ZTStatus::eNo;
  return interfaces_.count(name) ? ZTStatus::eYes : ZTStatus::eNo;
}

ZTResult CQBNEntryPointBase::addInterface(const std::string& name) {
  ZTGuard<ZTMutex> guard(&interfacesMutex_);
  interfaces_.insert(name);
  return ZTError::eNoError;
}

bool QBNStaticEntryPointList::addSyncCommand(std::shared_ptr<QBNSyncCommandHandler> handler) {
  syncCommands.push_back(std::move(handler));
  return true;
}

bool QBNStaticEntryPointList::addAsyncCommand(std::shared_ptr<QBNAsyncCommandHandler> handler) {
  asyncCommands.push_back(std::move(handler));
  return true;
}

QBNStaticEntryPointList& getStaticEntryPointList() {
  static QBNStaticEntryPointList list;
  return list;
}

QBNEntryPointLazyBase::QBNEntryPointLazyBase(QBNEntryPointTag tag) {
  const QBNStaticEntryPointList& list = getStaticEntryPointList();
  fillTable(*this, tag, list.syncCommands, syncCommands_);
  fillTable(*this, tag, list.asyncCommands, asyncCommands_);
  fillTable(*this, tag, list.events, events_);
}

ZTResult QBNEntryPointLazyBase::getCommandType(const std::string& name, int32_t& type) {
  if (syncCommands_.count(name)) {
    type = QBNAgentLib::QBNAgent::QBNCommand::eSync;
  } else if (asyncCommands_.count(name)) {
    type = QBNAgentLib::QBNAgent::QBNCommand::eAsync;
  } else {
    return ztErrorAt(kUnknownRequest, u"This command is not implemented", ZT_HERE);
  }
  return ZTError::eNoError;
}

ZTResult QBNEntryPointLazyBase::sendCommand(const QBNObject& command, std::string& response) {
  const auto found = syncCommands_.find(command.name());
  if (found == syncCommands_.end())
    return ztErrorAt(kUnknownRequest, u"this sync command is not implemented", ZT_HERE);
  return runParsed(*found->second, command.value(), u"Can't parse the command",
                   [&](const google::protobuf::Message& m) { return found->second->sendCommand(*this, m, response); });
}

ZTResult QBNEntryPointLazyBase::postCommand(const QBNObject& command, const std::shared_ptr<IQBNAsyncCallback>& callback) {
  const auto found = asyncCommands_.find(command.name());
  if (found == asyncCommands_.end())
    return ztErrorAt(kUnknownRequest, u"this async command is not implemented", ZT_HERE);
  return runParsed(*found->second, command.value(), u"Can't parse the command",
                   [&](const google::protobuf::Message& m) { return found->second->postCommand(*this, m, callback); });
}

ZTResult QBNEntryPointLazyBase::hasEvent(const std::string& name) {
  return events_.count(name) ? ZTStatus::eYes : ZTStatus::eNo;
}

ZTResult QBNEntryPointLazyBase::waitForEvent(const QBNObject& event, int32_t value) {
  const auto found = events_.find(event.name());
  if (found == events_.end())
    return ztErrorAt(kUnknownRequest, u"the event to wait for is not implemented", ZT_HERE);
  return runParsed(*found->second, event.value(), u"Can't parse the event",
                   [&](const google::protobuf::Message& m) { return found->second->waitForEvent(*this, m, value); });
}

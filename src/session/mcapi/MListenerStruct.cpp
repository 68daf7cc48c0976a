#include "session/mcapi/MListenerStruct.h"

#include <functional>
#include <new>

namespace comm::mcapi {

namespace {

class CallbackTask : public ZTTask {
 public:
  explicit CallbackTask(int32_t id, std::function<void()> call) : ZTTask(u"Callback", id), call_(std::move(call)) {}
  ZTResult run(ZTThread*) override {
    call_();
    return ZTError::eNoError;
  }

 private:
  std::function<void()> call_;
};

}  // namespace

ZTString listenerQueueName(const char16_t* prefix, const void* listener) {
  ZTString name = ZTString::formatFromString(u"%s%p", prefix, listener);
  if (name.length() > 127) name = name.substr(0, 127);
  return name;
}

MListenerStruct::MListenerStruct(const ZTString& name)
    : name_(name), worker_(name.c_str(), ZTComMode::eMultiThreaded) {
  started_ = !worker_.start().isError();
}

MListenerStruct::~MListenerStruct() { worker_.stopAndWait(); }

ZTResult MListenerStruct::waitForCallbacks() { return worker_.waitForQueuedTasks(kZTInfinite, false); }

ZTResult MListenerStruct::queue(std::shared_ptr<ZTTask> task) {
  if (!task) return ZTError::eNoMemory;
  return worker_.addTask(std::move(task));
}

ZTResult MListenerStruct::queueCall(std::function<void()> call) {
  const int32_t id = ++callbacks_;
  return queue(std::shared_ptr<ZTTask>(new (std::nothrow) CallbackTask(id, std::move(call))));
}

MSessionListenerStruct::MSessionListenerStruct(const std::shared_ptr<IMSessionListener>& listener)
    : MListenerStruct(listenerQueueName(u"MSessionCallback_", listener.get())), listener_(listener) {}

ZTResult MSessionListenerStruct::queueCallback(const ListenerEventList& events) {
  const int32_t id = ++callbacksRef();
  return queue(std::shared_ptr<ZTTask>(new (std::nothrow) CallbackTask(id, [this, events] { deliverCallback(events); })));
}

ZTResult MSessionListenerStruct::deliverCallback(const ListenerEventList& events) {
  const std::shared_ptr<IMSessionListener> listener = listener_.lock();
  if (!listener) return ZTError::eNoError;
  std::vector<int32_t> ids, phases, actives, authors, numbers, modes;
  std::vector<int64_t> times;
  ListenerEventList others;
  for (const auto& event : events) {
    if (event->kind == ListenerEventKind::eParticipantStatus) {
      ids.push_back(event->a);
      phases.push_back(event->b);
      actives.push_back(event->c);
      times.push_back(event->time);
    } else if (event->kind == ListenerEventKind::eChannelStatus) {
      authors.push_back(event->a);
      numbers.push_back(event->b);
      modes.push_back(event->c);
    } else {
      others.push_back(event);
    }
  }
  listener->participantStatusEvent(ids, phases, actives, times);
  listener->channelStatusEvent(authors, numbers, modes);
  for (const auto& event : others) {
    switch (event->kind) {
      case ListenerEventKind::eSessionStatus: listener->sessionStatusEvent(event->a, event->time); break;
      case ListenerEventKind::eSessionEvent: listener->sessionEvent(event->a, event->b, event->time); break;
      case ListenerEventKind::eLowMemory: listener->lowMemoryEvent(event->a, event->b); break;
      case ListenerEventKind::eFatalError: listener->fatalErrorEvent(ZTResult(event->a)); break;
      case ListenerEventKind::eConnectionStatus: listener->connectionStatusEvent(event->a); break;
      case ListenerEventKind::eEndpointSecurity: listener->endpointSecEvent(event->a, event->b); break;
      case ListenerEventKind::eGenericMessage: listener->genericMessageEvent(event->name, event->parameters); break;
      default: break;
    }
  }
  return ZTError::eNoError;
}

MGroupListenerStruct::MGroupListenerStruct(const std::shared_ptr<IMGroupListener>& listener)
    : MListenerStruct(listenerQueueName(u"MGroupCallback_", listener.get())), listener_(listener) {}

ZTResult MGroupListenerStruct::queueCallback(int32_t groupId, int32_t version) {
  const int32_t id = ++callbacksRef();
  return queue(std::shared_ptr<ZTTask>(
      new (std::nothrow) CallbackTask(id, [this, groupId, version] { deliverCallback(groupId, version); })));
}

ZTResult MGroupListenerStruct::deliverCallback(int32_t groupId, int32_t version) {
  if (const std::shared_ptr<IMGroupListener> listener = listener_.lock()) listener->setMembersEvent(groupId, version);
  return ZTError::eNoError;
}

}  // namespace comm::mcapi

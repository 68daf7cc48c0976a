#include "chat/CChatPlugin.h"

#include <new>

#include "processes/plugins/CPluginApplication.h"
#include "runtime/core/ZTLog.h"

namespace {


std::shared_ptr<ZTDynamicThreadPool> applicationExecutor() {
  CPluginApplication* application = CPluginApplication::instance();
  return application ? application->getExecutor() : nullptr;
}

void closeLogged(CChatChannel& channel) {
  const ZTResult r = channel.close();
  if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
}

}  // namespace

CChatPlugin::CChatPlugin() : CChatPlugin(applicationExecutor()) {}

CChatPlugin::CChatPlugin(std::shared_ptr<ZTDynamicThreadPool> executor) : executor_(std::move(executor)) {}

CChatPlugin::~CChatPlugin() {
  std::unordered_map<int32_t, std::shared_ptr<CChatChannel>> channels;
  {
    std::lock_guard<std::mutex> hold(lock_);
    channels.swap(channels_);
  }
  for (auto& entry : channels) closeLogged(*entry.second);
}

ZTResult CChatPlugin::queryInterface(const pal::GUID& interfaceId, std::shared_ptr<IRemotable>& out) {
  out.reset();
  if (interfaceId != kChatInterfaceId) return ztErrorAt(ZTError::eInvalidType, ZT_HERE);
  out = std::static_pointer_cast<IChat>(shared_from_this());
  return ZTError::eNoError;
}

ZTResult CChatPlugin::initialize(const std::shared_ptr<comm::mcapi::IMSession>& session) {
  ztLog(ZTLogLevel::eDebug, nullptr, kChatLogCategory, u"CChatPlugin::initialize()");
  std::lock_guard<std::mutex> hold(lock_);
  if (manager_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  (void)RecordableChannelsManagerFactory::create(session, RecordableChannelsManagerFactory::kChatSpace, manager_);
  session_ = session;
  return ZTError::eNoError;
}

ZTResult CChatPlugin::openChannel(int32_t channelNumber, const std::set<int32_t>& readerActive,
                                  const std::set<int32_t>& writerActive, int32_t writerPreserveBudget) {
  ztLog(ZTLogLevel::eDebug, nullptr, kChatLogCategory, u"CChatPlugin::openChannel()");
  std::lock_guard<std::mutex> hold(lock_);
  if (!manager_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (channels_.count(channelNumber) != 0) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::shared_ptr<CChatChannel> channel(new (std::nothrow) CChatChannel(executor_));
  if (!channel) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  std::shared_ptr<IReadChannel> reader;
  ZTResult r = manager_->createReadChannel(channelNumber, readerActive, channel.get(), reader);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  comm::mcapi::IdSet groups;
  for (int32_t group : writerActive) groups.insert(group);
  std::shared_ptr<IWriteChannel> writer;
  r = manager_->createWriteChannel(channelNumber, groups, static_cast<uint32_t>(writerPreserveBudget), writer);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = channel->setUp(reader, writer, session_);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  channels_.emplace(channelNumber, channel);
  return ZTError::eNoError;
}

ZTResult CChatPlugin::getChannel(int32_t channelNumber, std::shared_ptr<IChatChannel>& channel) {
  channel.reset();
  std::lock_guard<std::mutex> hold(lock_);
  const auto at = channels_.find(channelNumber);
  if (at == channels_.end()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  channel = at->second;
  return ZTError::eNoError;
}

ZTResult CChatPlugin::closeChannel(int32_t channelNumber) {
  std::shared_ptr<CChatChannel> channel;
  {
    std::lock_guard<std::mutex> hold(lock_);
    const auto at = channels_.find(channelNumber);
    if (at == channels_.end()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    channel = at->second;
    channels_.erase(at);
  }
  closeLogged(*channel);
  return ZTError::eNoError;
}

ZTResult CChatPlugin::isOpen(int32_t channelNumber, bool& open) {
  std::lock_guard<std::mutex> hold(lock_);
  open = channels_.count(channelNumber) != 0;
  return ZTError::eNoError;
}

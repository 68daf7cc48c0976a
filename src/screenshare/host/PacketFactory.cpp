#include "screenshare/host/PacketFactory.h"

#include <new>

#include "screenshare/channels/ChannelLog.h"

PacketFactory::StubPacket::~StubPacket() {
  if (!pending_ && factory_) factory_->released(id_);
}

PacketFactory::PacketFactory() : core_(std::make_shared<Core>()) {}

PacketFactory::~PacketFactory() {
  if (session_) destroyReleasedPackets();
  if (created_ != 0)
    ztLog(ZTLogLevel::eWarning, nullptr, channels::kLogCategory, u"%s : %lu packets haven't been destroyed",
          u"PacketFactory::~PacketFactory()", static_cast<unsigned long>(created_));
  // Pending stubs go back to the pool without a session call; stubs still held elsewhere must
  // no longer report to this factory.
  core_->factoryAlive = false;
  for (auto& handle : pendingHandles_) handle->factory_ = nullptr;
  pendingHandles_.clear();
  pendingBuffers_.clear();
  toDestroy_.clear();
  session_.reset();
}

ZTResult PacketFactory::setSession(const std::shared_ptr<comm::mcapi::IMSession>& session) {
  if (session_ || !session) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  session_ = session;
  return ZTError::eNoError;
}

PacketFactory::Handle PacketFactory::createPacket(const std::shared_ptr<ZTByteBuffer>& buffer) {
  auto* stub = new (core_->pool.take()) StubPacket();
  stub->factory_ = this;
  Handle handle(stub, shared_ptr_deleter<object_pool<StubPacket>>{core_});
  pendingHandles_.push_back(handle);
  pendingBuffers_.push_back(buffer);
  return handle;
}

ZTResult PacketFactory::commitPackets() {
  if (pendingBuffers_.empty()) return ZTError::eNoError;
  if (!session_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::vector<ZTMemBlockPtr> blocks(pendingBuffers_.begin(), pendingBuffers_.end());
  std::vector<int32_t> ids;
  ZTResult r = session_->createPackets(blocks, ids);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // A short answer would leave stubs without ids: keep everything for the next round.
  if (ids.size() != pendingHandles_.size()) return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  for (size_t i = 0; i < ids.size(); ++i) {
    pendingHandles_[i]->pending_ = 0;
    pendingHandles_[i]->id_ = static_cast<uint32_t>(ids[i]);
  }
  created_ += static_cast<uint32_t>(ids.size());
  pendingHandles_.clear();
  pendingBuffers_.clear();
  return ZTError::eNoError;
}

ZTResult PacketFactory::destroyReleasedPackets() {
  if (toDestroy_.empty()) return ZTError::eNoError;
  if (!session_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  comm::mcapi::IdSet ids;
  ids.reserve(toDestroy_.size());
  for (uint32_t id : toDestroy_) ids.insert(static_cast<int32_t>(id));
  ZTResult r = session_->destroyPackets(ids);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  created_ -= static_cast<uint32_t>(toDestroy_.size());
  toDestroy_.clear();
  return ZTError::eNoError;
}

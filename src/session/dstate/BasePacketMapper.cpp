#include "session/dstate/BasePacketMapper.h"

#include "comm/mcapi/AdjustedTime.h"
#include "comm/mcapi/ZTMulticastError.h"
#include "comm/stats/PerfGuard.h"
#include "session/dstate/ElementHeader.h"

namespace comm::session::mcast::dstate {

namespace {

ZTResult successAsNoError(const ZTResult& result) { return result.isError() ? result : ZTResult(ZTError::eNoError); }

}  // namespace

BasePacketMapper::BasePacketMapper(std::shared_ptr<IStateChannelService> service,
                                   std::shared_ptr<ViewProcessingStats> stats, types::ChannelUUId channel, int32_t kind,
                                   uint16_t version, pal::Clock* clock)
    : service_(std::move(service)),
      stats_(stats ? std::move(stats) : std::make_shared<ViewProcessingStats>()),
      channel_(channel),
      kind_(kind),
      version_(version),
      clock_(clock) {}

ZTResult BasePacketMapper::writeHeader(ZTMemWriter& writer, uint16_t count) const {
  return writeElementHeader(writer, version_, kind_, count);
}

ZTResult BasePacketMapper::readHeader(ZTMemReader& reader, uint32_t& count, uint16_t& version) const {
  return readElementHeader(reader, kind_, count, version);
}

ZTResult BasePacketMapper::publish(const IdSet& added, const IdSet& removed) {
  stats::PerfGuard<stats::Moments<int64_t>> timed(stats_->publish, TimeUnit::eMicroseconds, clock_);
  if (!service_) return ZTError::eNotInitialized;
  return successAsNoError(service_->publish(channel_, added, removed));
}

ZTResult BasePacketMapper::createPacket(std::shared_ptr<ZTMemBlock> payload, std::shared_ptr<ChannelPacket>& out) {
  out.reset();
  if (service_) out = service_->createPacket(channel_, std::move(payload));
  return out ? ZTError::eNoError : ZTError::eNoMemory;
}

ZTResult BasePacketMapper::lookup(int32_t packetId, std::shared_ptr<const ChannelPacket>& out) const {
  out.reset();
  if (!current_) return ZTError::eNotFound;
  return successAsNoError(current_->find(packetId, out));
}

ZTResult BasePacketMapper::receive(std::shared_ptr<SetSync>& out) {
  stats::PerfGuard<stats::Moments<int64_t>> timed(stats_->receive, TimeUnit::eMicroseconds, clock_);
  out.reset();
  if (!service_) return ZTError::eNotInitialized;
  std::vector<std::shared_ptr<SetSync>> pulled;
  const ZTResult result = service_->pull(channel_, pulled);
  if (!pulled.empty() && pulled.front()) {
    const std::shared_ptr<SetSync>& next = pulled.front();
    if (!next->isValid()) return ZTMulticastError::eReceive;
    if (current_) next->offerAll(current_->packets());
    current_ = next;
    out = next;
  }
  return successAsNoError(result);
}

}  // namespace comm::session::mcast::dstate

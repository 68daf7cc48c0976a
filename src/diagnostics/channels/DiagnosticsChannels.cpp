#include "diagnostics/channels/DiagnosticsChannels.h"
#include "diagnostics/DiagnosticsLog.h"

#include "diagnostics/channels/Compressor.h"
#include "processes/payload/ZttlHelpers.h"
#include "runtime/core/ZTLog.h"

namespace {


ZTContainer reportPacket(const ZTMemBlock& block) {
  CMemBlockContainer content;
  content.setValue(block);
  return content;
}

}  // namespace

ZTResult CDiagnosticsClientChannel::setUp(const std::shared_ptr<comm::mcapi::IMSession>& session,
                                          const std::shared_ptr<IChannelsManager>& manager, int32_t customerId,
                                          IDiagnosticsReportReceiver* receiver) {
  if (!session || !manager || !receiver) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  session_ = session;
  manager_ = manager;
  customerId_ = customerId;
  receiver_ = receiver;
  ztLog(ZTLogLevel::eDebug, nullptr, kDiagnosticsLogCategory, u"%s - <%d>", u"CDiagnosticsClientChannel::setUp()", customerId);
  return openChannels();
}

ZTResult CDiagnosticsClientChannel::setCustomerId(int32_t customerId) {
  if (!session_ || !manager_ || !receiver_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  reader_.reset();
  writer_.reset();
  customerId_ = customerId;
  return openChannels();
}

ZTResult CDiagnosticsClientChannel::openChannels() {
  ZTResult result = manager_->createReadChannel(diagnostics_channel::kReports, {diagnostics_channel::kActiveGroup}, this,
                                                reader_);
  if (result.isError()) return ztResultAt(result, ZT_HERE);
  result = manager_->createWriteChannel(diagnostics_channel::kRequests, comm::mcapi::IdSet{diagnostics_channel::kActiveGroup},
                                        0, writer_);
  if (result.isError()) return ztResultAt(result, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult CDiagnosticsClientChannel::send(const ZTContainer& request) {
  if (!writer_) return ztErrorAt(ZTError::eVerifyFailed, ZT_HERE);
  return writer_->send(request);
}

ZTResult CDiagnosticsClientChannel::packetReceived(const PacketData& record) {
  ZTGuard<ZTMutex> hold(&receiverLock_);
  if (!receiver_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const ZTContainer content = PacketData::getContent(record);
  auto block = std::make_shared<ZTMemBlock>();
  content.getMemBlock(kZttlValueMember, *block);
  // A report published again from the history comes uncompressed and is passed on as it is.
  Compressor::uncompress(block);
  receiver_->reportReceived(block);
  return ZTError::eNoError;
}

void CDiagnosticsClientChannel::stop() {
  // The read channel first: releasing it ends its dispatcher, which may be in a call that needs
  // the receiver lock.
  reader_.reset();
  ZTGuard<ZTMutex> hold(&receiverLock_);
  receiver_ = nullptr;
}

ZTResult CDiagnosticsClientChannel::packetsReplayed(const std::vector<PacketData>& records) {
  {
    ZTGuard<ZTMutex> hold(&receiverLock_);
    if (!receiver_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  }
  for (const PacketData& record : records) packetReceived(record);
  return ZTError::eNoError;
}

CDiagnosticsServerChannel::~CDiagnosticsServerChannel() { history_.remove(); }

ZTResult CDiagnosticsServerChannel::setUp(const std::shared_ptr<comm::mcapi::IMSession>& session,
                                          const std::shared_ptr<IChannelsManager>& manager,
                                          IDiagnosticsRequestReceiver* receiver, uint64_t sessionId) {
  if (!session || !manager || !receiver) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  session_ = session;
  manager_ = manager;
  receiver_ = receiver;
  sessionId_ = sessionId;
  history_ = DiagnosticsHistory(DiagnosticsHistory::pathFor(sessionId));
  ZTResult result = manager_->createReadChannel(diagnostics_channel::kRequests, {diagnostics_channel::kActiveGroup}, this,
                                                reader_);
  if (result.isError()) return ztResultAt(result, ZT_HERE);
  result = manager_->createWriteChannel(diagnostics_channel::kReports, comm::mcapi::IdSet{diagnostics_channel::kActiveGroup},
                                        static_cast<uint32_t>(DiagnosticsHistory::kPreserveBudget), writer_);
  if (result.isError()) return ztResultAt(result, ZT_HERE);
  publishHistory();
  return ZTError::eNoError;
}

void CDiagnosticsServerChannel::publishHistory() {
  std::vector<ZTMemBlock> blocks;
  if (history_.read(blocks).isError()) return;
  for (const ZTMemBlock& block : blocks) {
    if (writer_->send(reportPacket(block)).isError()) return;
  }
}

ZTResult CDiagnosticsServerChannel::publishQueryResult(const std::shared_ptr<ZTMemBlock>& block) {
  if (!block || !writer_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::shared_ptr<ZTMemBlock> compressed = block;
  ZTResult result = Compressor::compress(compressed);
  if (result.isError()) return ztResultAt(result, ZT_HERE);
  result = writer_->send(reportPacket(*compressed));
  if (result.isError()) {
    ztLog(ZTLogLevel::eDebug, nullptr, kDiagnosticsLogCategory, u"%s - Failed to send packet on diagnostic's data channel",
          u"CDiagnosticsServerChannel::publishQueryResult()");
    return result;
  }
  history_.append(*block);
  return result;
}

ZTResult CDiagnosticsServerChannel::packetReceived(const PacketData& record) {
  ZTGuard<ZTMutex> hold(&receiverLock_);
  if (receiver_) receiver_->requestReceived(PacketData::getContent(record));
  return ZTError::eNoError;
}

void CDiagnosticsServerChannel::stop() {
  // The read channel first: releasing it ends its dispatcher, which may be in a call that needs
  // the receiver lock.
  reader_.reset();
  ZTGuard<ZTMutex> hold(&receiverLock_);
  receiver_ = nullptr;
}

ZTResult CDiagnosticsServerChannel::packetsReplayed(const std::vector<PacketData>& records) {
  if (records.empty()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return packetReceived(records.front());
}

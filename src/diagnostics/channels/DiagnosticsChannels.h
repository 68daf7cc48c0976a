// The two ends of remote diagnostics on a session's channels: the expert's side writes requests
// on channel 32 and reads reports on 30 (CDiagnosticsClientChannel); the customer's side reads
// requests and writes reports (CDiagnosticsServerChannel), compressing each live report, keeping
// it in the session's history and publishing the history again when it is set up.
//
// Reader callbacks come on the read channel's dispatcher thread; publishQueryResult only from
// the diagnostics plug-in's single worker; setUp and setCustomerId from the caller.
#pragma once

#include <cstdint>
#include <memory>

#include "diagnostics/channels/DiagnosticsHistory.h"
#include "runtime/sync/ZTMutex.h"
#include "screenshare/channels/MulticastChannelsManager.h"

class IDiagnosticsRequestReceiver {
 public:
  virtual ~IDiagnosticsRequestReceiver() = default;
  virtual ZTResult requestReceived(const ZTContainer& request) = 0;
};

class IDiagnosticsReportReceiver {
 public:
  virtual ~IDiagnosticsReportReceiver() = default;
  // The report block, decompressed when it came compressed.
  virtual ZTResult reportReceived(const std::shared_ptr<ZTMemBlock>& block) = 0;
};

namespace diagnostics_channel {
inline constexpr int32_t kRequests = 32;
inline constexpr int32_t kReports = 30;
inline constexpr int32_t kActiveGroup = 2;
}  // namespace diagnostics_channel

class CDiagnosticsClientChannel : public IReadChannelListener {
 public:
  // 2021 without session, manager or receiver.
  ZTResult setUp(const std::shared_ptr<comm::mcapi::IMSession>& session, const std::shared_ptr<IChannelsManager>& manager,
                 int32_t customerId, IDiagnosticsReportReceiver* receiver);
  ZTResult setCustomerId(int32_t customerId);
  // 2022 before the channels exist.
  ZTResult send(const ZTContainer& request);
  // Releases the read channel and waits out a report being handed over; the receiver hears
  // nothing afterwards, so its owner may go.
  void stop();

  ZTResult packetReceived(const PacketData& record) override;
  ZTResult packetsReplayed(const std::vector<PacketData>& records) override;

 private:
  ZTResult openChannels();

  int32_t customerId_ = -1;
  std::shared_ptr<comm::mcapi::IMSession> session_;
  std::shared_ptr<IChannelsManager> manager_;
  std::shared_ptr<IReadChannel> reader_;
  std::shared_ptr<IWriteChannel> writer_;
  IDiagnosticsReportReceiver* receiver_ = nullptr;
  // Held while the receiver is called and while stop clears it.
  ZTMutex receiverLock_{u"CDiagnosticsClientChannel::_receiverLock"};
};

class CDiagnosticsServerChannel : public IReadChannelListener {
 public:
  CDiagnosticsServerChannel() = default;
  // Removes the session's history: it is of no use once the session is over.
  ~CDiagnosticsServerChannel() override;

  // 2021 without session, manager or receiver. Publishes the kept history again.
  ZTResult setUp(const std::shared_ptr<comm::mcapi::IMSession>& session, const std::shared_ptr<IChannelsManager>& manager,
                 IDiagnosticsRequestReceiver* receiver, uint64_t sessionId);
  // Sends the report block compressed and keeps it, uncompressed, in the history. 2021 without a
  // block or before setUp; a send failure is returned (2015 for a report over the budget).
  ZTResult publishQueryResult(const std::shared_ptr<ZTMemBlock>& block);
  // Releases the read channel and waits out a request being handed over; the receiver hears
  // nothing afterwards, so its owner may go. Reports can still be published.
  void stop();

  ZTResult packetReceived(const PacketData& record) override;
  ZTResult packetsReplayed(const std::vector<PacketData>& records) override;

  const DiagnosticsHistory& history() const { return history_; }

 private:
  void publishHistory();

  uint64_t sessionId_ = 0;
  std::shared_ptr<comm::mcapi::IMSession> session_;
  std::shared_ptr<IChannelsManager> manager_;
  std::shared_ptr<IReadChannel> reader_;
  std::shared_ptr<IWriteChannel> writer_;
  IDiagnosticsRequestReceiver* receiver_ = nullptr;
  // Held while the receiver is called and while stop clears it.
  ZTMutex receiverLock_{u"CDiagnosticsServerChannel::_receiverLock"};
  DiagnosticsHistory history_{std::u16string()};
};

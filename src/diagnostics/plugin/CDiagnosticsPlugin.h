// The diagnostics plug-in: on the customer's side it takes the expert's request from the session,
// asks the user through its listeners, collects the inventory on its worker and publishes the
// report; on the expert's side it sends requests and raises each report that arrives once.
//
// The inter-process bindings reach it through the operations below (the control, server and
// client faces); its listeners are told asynchronously, one task per listener on the plug-in
// application's executor. The plug-in mutex guards the pending flag, the stored request and the
// registered flag; the collection runs without it.
#pragma once

#include <cstdint>
#include <memory>
#include <set>

#include "diagnostics/channels/DiagnosticsChannels.h"
#include "diagnostics/inventory/SystemInformation.h"
#include "processes/listeners/ListenersManagerBase.h"
#include "runtime/sync/ZTMutex.h"
#include "runtime/threads/ZTThreadPool.h"

// The events of the plug-in, in the listener's slot order.
class IDiagnosticsPluginListener {
 public:
  virtual ~IDiagnosticsPluginListener() = default;
  virtual ZTResult diagnosticsStartedEvent() = 0;
  virtual ZTResult diagnosticsStoppedEvent() = 0;
  virtual ZTResult diagnosticsReceivedCommandsEvent(int32_t count) = 0;
  virtual ZTResult diagnosticsRequestedEvent(ZTContainer commands) = 0;
  virtual ZTResult diagnosticsShowEvent(ZTContainer rawData) = 0;
  virtual ZTResult diagnosticsPostedEvent(ZTContainer info) = 0;
  virtual ZTResult diagnosticsRemovedEvent(ZTContainer info) = 0;
  virtual ZTResult diagnosticsAvailableEvent(ZTContainer data) = 0;
  virtual ZTResult diagnosticsFailedEvent(int32_t expertId) = 0;
  virtual ZTResult diagnosticsTooBigEvent(ZTContainer info) = 0;
};

class CDiagnosticsPlugin : public IDiagnosticsRequestReceiver, public IDiagnosticsReportReceiver {
 public:
  static constexpr int32_t kServerRole = 1;
  static constexpr int32_t kClientRole = 0;
  static constexpr int32_t kCollectTaskId = -16;

  // The channels manager comes from `makeManager` at initialize (the session's recordable
  // manager on shared space 8925 unless a test hands in its own).
  using ManagerMaker = ZTResult (*)(const std::shared_ptr<comm::mcapi::IMSession>&, std::shared_ptr<IChannelsManager>&);

  CDiagnosticsPlugin(std::shared_ptr<IInventorySource> source, std::shared_ptr<ZTDynamicThreadPool> executor,
                     ManagerMaker makeManager = nullptr);
  ~CDiagnosticsPlugin() override;

  // Control face. Without a session 2021; the session's failure to give the local participant
  // id, or the channels manager's failure to open the shared space, is returned and nothing is
  // kept.
  ZTResult initialize(const std::shared_ptr<comm::mcapi::IMSession>& session);
  ZTResult connect(int32_t customerId, int64_t sessionId, int32_t role);
  ZTResult refreshCustomerId(int32_t customerId);
  // Server face.
  ZTResult processExpertRequest(int64_t requestStamp, const ZTString& command);
  ZTResult registerListener(const std::shared_ptr<IDiagnosticsPluginListener>& listener);
  ZTResult unregisterListener(const std::shared_ptr<IDiagnosticsPluginListener>& listener);
  // Client face.
  ZTResult collectDiagnostics(const ZTContainer& request);

  // This participant's id in the session, as `initialize` read it (-1 before).
  int32_t localParticipantId() const { return localId_; }

  // From the channels.
  ZTResult requestReceived(const ZTContainer& request) override;
  ZTResult reportReceived(const std::shared_ptr<ZTMemBlock>& block) override;

  // The too-big file of a report for an expert: the temporary folder, "Diagnostics_", the name
  // with everything but letters, digits, blanks, "-" and "_" replaced by "_" (at most 64
  // characters, so the name can neither leave the folder nor overflow a file name), ".xml".
  static ZTString tooBigFileName(const ZTString& tempFolder, const ZTString& expertName);

 private:
  ZTResult setUpChannels(int32_t customerId, int32_t role);
  void collectLocalDiagnostics(int32_t unused);

  ListenersManagerBase<IDiagnosticsPluginListener> listeners_;
  std::shared_ptr<comm::mcapi::IMSession> session_;
  int32_t localId_ = -1;
  int32_t customerId_ = -1;
  SystemInformation inventory_;
  CDiagnosticsServerChannel serverChannel_;
  CDiagnosticsClientChannel clientChannel_;
  std::shared_ptr<IChannelsManager> manager_;
  ManagerMaker makeManager_;
  int32_t role_ = kServerRole;
  bool pending_ = false;
  bool listenerRegistered_ = false;
  int64_t sessionId_ = -1;
  ZTContainer storedRequest_;
  std::set<std::u16string> raisedReports_;
  ZTMutex mutex_;
  ZTThreadPool pool_;
};

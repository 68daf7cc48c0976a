/*
 * Turns the diagnostics plug-in's events into one blocking request. run starts the plug-in on the
 * session, publishes the customer's id, sends the request and then sleeps in Heard::await, which
 * an incoming report or refusal wakes through the shared mutex and condition variable. The outcome
 * kept in Heard isn't cleared, so each request needs an object of its own.
 */
#include "ExpertDiagnostics.h"

#include <chrono>
#include <fstream>
#include <vector>

#include "diagnostics/inventory/LinuxInventorySource.h"
#include "diagnostics/records/DiagnosticsNotification.h"
#include "sessioncontrol/core/CCoreSessionManager.h"
#include "sessioncontrol/core/CCoreSettingsManager.h"
#include "ExpertSteps.h"

namespace expert {

// The plug-in's events on the expert's side: only a report that came, or the customer's refusal.
class DiagnosticsRequest::Heard : public IDiagnosticsPluginListener {
 public:
  ZTResult diagnosticsStartedEvent() override { return ZTError::eNoError; }
  ZTResult diagnosticsStoppedEvent() override { return ZTError::eNoError; }
  ZTResult diagnosticsReceivedCommandsEvent(int32_t) override { return ZTError::eNoError; }
  ZTResult diagnosticsRequestedEvent(ZTContainer) override { return ZTError::eNoError; }
  ZTResult diagnosticsShowEvent(ZTContainer) override { return ZTError::eNoError; }
  ZTResult diagnosticsPostedEvent(ZTContainer) override { return ZTError::eNoError; }
  ZTResult diagnosticsRemovedEvent(ZTContainer) override { return ZTError::eNoError; }
  ZTResult diagnosticsAvailableEvent(ZTContainer data) override {
    const ZTMemBlock block = CRemoteDiagnosticsData::getData(data);
    std::lock_guard<std::mutex> lock(mutex_);
    // Two bytes make one UTF-16 unit in this machine's byte order; an odd last byte is dropped, so
    // 7 bytes give 3 units.
    report_.assign(reinterpret_cast<const char16_t*>(block.data()), block.size() / 2);
    // A flag of its own, so that an empty report also counts as arrived.
    arrived_ = true;
    changed_.notify_all();
    return ZTError::eNoError;
  }
  ZTResult diagnosticsFailedEvent(int32_t) override { return refused("the customer's side failed to gather it"); }
  ZTResult diagnosticsTooBigEvent(ZTContainer) override { return refused("the report was too big to send"); }

  // The report (UTF-16) once it came within `seconds`; `why` says why not otherwise.
  bool await(int seconds, std::u16string& report, std::string& why) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before sleeping too, so an event that came ahead of this call isn't
    // missed.
    if (!changed_.wait_for(lock, std::chrono::seconds(seconds), [&] { return arrived_ || !why_.empty(); })) {
      why = "no report within " + std::to_string(seconds) + " s";
      return false;
    }
    why = why_;
    report = report_;
    // When both a report and a refusal came, the report decides.
    return arrived_;
  }

 private:
  // why must not be empty: a non-empty why_ is how await notices the refusal.
  ZTResult refused(const std::string& why) {
    std::lock_guard<std::mutex> lock(mutex_);
    why_ = why;
    changed_.notify_all();
    return ZTError::eNoError;
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::u16string report_;
  bool arrived_ = false;
  std::string why_;
};

DiagnosticsRequest::DiagnosticsRequest()
    : executor_(std::make_shared<ZTDynamicThreadPool>(u"expert::Diagnostics", 1, 4, 30)),
      heard_(std::make_shared<Heard>()),
      plugin_(std::make_unique<CDiagnosticsPlugin>(std::make_shared<LinuxInventorySource>(), executor_)) {}

DiagnosticsRequest::~DiagnosticsRequest() {
  // The listener comes off before the plug-in is destroyed, and both happen while executor_ still
  // exists.
  plugin_->unregisterListener(heard_);
  plugin_.reset();
}

namespace {

// The text as UTF-8, for the saved file.
std::string utf8(const std::u16string& text) {
  // One UTF-16 unit takes at most three bytes in UTF-8 (a surrogate pair takes four for its two),
  // plus one for a terminator: 10 units get 31 bytes.
  std::vector<char> buffer(text.size() * 3 + 1);
  int32_t written = 0;
  ZTString(text.c_str()).toUTF8(buffer.data(), static_cast<uint32_t>(buffer.size()), &written, false);
  return std::string(buffer.data(), static_cast<size_t>(written));
}

}  // namespace

// Each step runs only if those before it succeeded, so r holds the first error and the message
// describes that one.
std::string DiagnosticsRequest::run(CCoreSession& core, int32_t me, int32_t customer, const std::string& path,
                                    int seconds, std::string& said) {
  std::shared_ptr<comm::mcapi::IMSession> session;
  ZTResult r = core.getSessionManager()->getSession(session);
  if (!r.isError()) r = plugin_->initialize(session);
  // Registered before connecting, so that no event of the connection goes unheard.
  if (!r.isError()) r = plugin_->registerListener(heard_);
  if (!r.isError()) r = plugin_->connect(customer, 0, CDiagnosticsPlugin::kClientRole);
  ZTContainer servers;
  servers.setInt32Set(u"Value", {customer});
  if (!r.isError()) r = core.getSettingsManager()->setMyValue(u"RDServers", servers);
  if (r.isError()) return "the diagnostics plug-in did not start: " + describe(r);
  // The customer's side sets its channel up once it has read the expert's "RDServers".
  std::this_thread::sleep_for(std::chrono::seconds(2));
  int64_t now = 0;
  // The stamp is taken from the session's clock rather than this machine's.
  session->getTime(now);
  CRemoteDiagnosticsCommands request;
  request.setString(diagnostics_member::kExpertName, u"Eve Expert");
  request.setInt32(diagnostics_member::kExpertId, me);
  request.setInt64(diagnostics_member::kRequestStamp, now);
  request.setStringArray(diagnostics_member::kCategories, {u"System Summary"});
  request.setContainerArray(diagnostics_member::kCustom, std::vector<ZTContainer>{});
  r = plugin_->collectDiagnostics(request);
  if (r.isError()) return "the request was not sent: " + describe(r);
  std::u16string report;
  std::string why;
  if (!heard_->await(seconds, report, why)) return why;
  const std::string text = utf8(report);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Flushing pushes the buffered text out, so a failed open, write or flush all show up here.
  if (!out.flush()) return "the report was not saved to " + path;
  // Counts UTF-8 bytes, not characters, and is set only when the file was written.
  said = std::to_string(text.size()) + " bytes, saved as " + path;
  return "";
}

}  // namespace expert

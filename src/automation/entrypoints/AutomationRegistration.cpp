#include "automation/entrypoints/AutomationRegistration.h"

#include <mutex>

#include "automation/PQTConfiguration.pb.h"
#include "automation/agent/QBNAgentConfiguration.h"
#include "automation/agent/QBNAgentProvider.h"
#include "automation/entrypoints/CChatCustomerEntryPoint.h"
#include "automation/entrypoints/CLauncherCustomerEntryPoint.h"
#include "automation/entrypoints/CUICustomerLauncherEntryPoint.h"
#include "customerui/session/CFileTransferUI.h"
#include "customerui/session/CUICustomerPlugin.h"
#include "customerui/session/CustomerPresets.h"
#include "customerui/session/FeaturePluginLookup.h"
#include "customerui/transfer/FileTransferControls.h"
#include "runtime/core/ZTNarrowString.h"

namespace {

class EntryPointEvents final : public IFileTransferUIEventObserver {
 public:
  EntryPointEvents(std::weak_ptr<CFileTransferCustomerEntryPoint> entryPoint, FileTransferFollowing following)
      : entryPoint_(std::move(entryPoint)), following_(std::move(following)) {}
  void fileTransferUIEvent(int32_t kind, const ZTContainer& payload) override {
    if (following_ && !following_()) return;
    if (const auto entryPoint = entryPoint_.lock()) entryPoint->onTransferEvent(kind, payload);
  }

 private:
  std::weak_ptr<CFileTransferCustomerEntryPoint> entryPoint_;
  FileTransferFollowing following_;
};

class SessionFileTransferSurface final : public IFileTransferSurface {
 public:
  SessionFileTransferSurface(std::shared_ptr<IFileTransferUIEventObserver> events, FileTransferUIFinder finder)
      : events_(std::move(events)), finder_(std::move(finder)) {}

  // The folders are the entry point's own: the transfer names whole paths.
  ZTResult setSourceDirectory(const ZTString&) override { return ZTError::eNoError; }
  ZTResult setDestinationDirectory(const ZTString&) override { return ZTError::eNoError; }
  ZTResult sendFiles(const std::list<ZTString>& paths) override {
    std::shared_ptr<IFileTransferUI> ui;
    const ZTResult found = findUI(ui);
    if (found.isError()) return ztResultAt(found, ZT_HERE);
    const ZTResult r = ui->sendFiles(paths);
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }
  ZTResult cancelTransfer(int32_t sendCookie, bool isReceiving) override {
    std::shared_ptr<IFileTransferUI> ui;
    const ZTResult found = findUI(ui);
    if (found.isError()) return ztResultAt(found, ZT_HERE);
    const ZTResult r = isReceiving ? ui->cancelReceive(sendCookie) : ui->cancelSend(sendCookie);
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }
  int32_t getSessionToken() override {
    std::shared_ptr<IFileTransferUI> ui;
    return findUI(ui).isError() ? 0 : ui->getSessionIndex();
  }
  int32_t getParticipantId() override {
    std::shared_ptr<IFileTransferUI> ui;
    return findUI(ui).isError() ? 0 : ui->getPeerId();
  }

 private:
  // A UI made before the entry point followed the sessions hears it from here on (a UI that
  // has it already keeps it once).
  ZTResult findUI(std::shared_ptr<IFileTransferUI>& ui) {
    const ZTResult found = finder_ ? finder_(ui) : ztErrorAt(ZTError::eUnexpected, ZT_HERE);
    if (found.isError()) return ztResultAt(found, ZT_HERE);
    if (!ui) return ztErrorAt(ZTError::eUnexpected, u"The UICustomer is dead!", ZT_HERE);
    if (events_) ui->addEventObserver(events_);
    return ZTError::eNoError;
  }

  std::shared_ptr<IFileTransferUIEventObserver> events_;
  FileTransferUIFinder finder_;
};

ZTString textFromUtf8(const std::string& text) { return ZTString(ZTUTF8String(text.c_str())); }

}  // namespace

bool customerPresetsFromAgent(customerui::CustomerPresets& presets) {
  TVQ::Configuration::CustomerConfiguration configuration;
  const ZTResult r = qbnGetPresetConfiguration(CUICustomerLauncherEntryPoint::addressee(), configuration);
  if (r.isError()) return false;
  presets.nickname = textFromUtf8(configuration.nickname());
  presets.sessionId = textFromUtf8(configuration.sessionid());
  presets.getMeetingIdResponse = configuration.getmeetingidresponse();
  presets.approveSessionResponse = configuration.approvesessionresponse();
  // The generated default of an absent answer is "allow": absent stays absent.
  presets.allowUnattendedSupport.reset();
  if (configuration.has_authresponse())
    presets.allowUnattendedSupport = configuration.authresponse() == TVQ::Configuration::CUS_ALLOW_UNATTENDED_SUPPORT;
  return true;
}

bool unattendedSetupPresetsFromAgent(customerui::UnattendedSetupPresets& presets) {
  TVQ::Configuration::CustomerConfigurationUnattendedSetup configuration;
  if (qbnGetPresetConfiguration(CUICustomerLauncherEntryPoint::addressee(), configuration).isError()) return false;
  presets.expertEmail = textFromUtf8(configuration.expertemail());
  presets.expertPassword = textFromUtf8(configuration.expertpassword());
  presets.nickname = textFromUtf8(configuration.nickname());
  presets.accessCode = textFromUtf8(configuration.accesscode());
  presets.companyName = textFromUtf8(configuration.companyname());
  presets.newAccessCode = textFromUtf8(configuration.newaccesscode());
  presets.dupNicknameResponse = configuration.dupnicknameresponse();
  return true;
}

bool sessionRequestPresetFromAgent(bool& approve) {
  TVQ::Configuration::CustomerConfigurationUnattendedSessionRequest configuration;
  if (qbnGetPresetConfiguration(CUICustomerLauncherEntryPoint::addressee(), configuration).isError()) return false;
  approve = configuration.approvesessionrequest() == TVQ::Configuration::QBN_YES;
  return true;
}

namespace {

class AgentFileTransferAutomation final : public IFileTransferAutomation {
 public:
  bool getAutomationResponse(FileTransferDialogResponse& out) override {
    TVQ::Configuration::FileTransferDialogResponse configuration;
    if (qbnGetPresetConfiguration(CFileTransferCustomerEntryPoint::addressee(), configuration).isError()) return false;
    out.incomingWindowResponse =
        configuration.has_incomingwindowresponse() ? configuration.incomingwindowresponse() : -1;
    out.overwriteResponse = configuration.has_overwriteresponse() ? configuration.overwriteresponse() : -1;
    out.cancelResponse = configuration.has_cancelresponse() ? configuration.cancelresponse() : -1;
    return true;
  }
};

std::mutex gStartedMutex;
std::shared_ptr<EntryPointFactory> gStarted;

std::shared_ptr<EntryPointFactory> startFactory(const std::shared_ptr<EntryPointFactory>& factory, CPluginHost& host) {
  factory->setAgentLookup(qbnAgentLookup());
  factory->start(&host);
  std::lock_guard<std::mutex> lock(gStartedMutex);
  gStarted = factory;
  return factory;
}

}  // namespace

FileTransferUIFinder processFileTransferUI() {
  return [](std::shared_ptr<IFileTransferUI>& ui) {
    ui.reset();
    std::shared_ptr<IPlugin> plugin;
    const ZTResult found = customerui::processPluginLookup()(kUICustomerPluginName, -1, plugin);
    if (found.isError()) return ztResultAt(found, ZT_HERE);
    const auto session = std::dynamic_pointer_cast<CUICustomerPlugin>(plugin);
    if (session) ui = session->getFileTransferUI();
    if (!ui) return ztErrorAt(ZTError::eUnexpected, u"The UICustomer is dead!", ZT_HERE);
    return ZTResult(ZTError::eNoError);
  };
}

std::shared_ptr<IFileTransferUIEventObserver> fileTransferEventsFor(
    const std::shared_ptr<CFileTransferCustomerEntryPoint>& entryPoint, FileTransferFollowing following) {
  return std::make_shared<EntryPointEvents>(entryPoint, std::move(following));
}

std::shared_ptr<IFileTransferSurface> processFileTransferSurface(std::shared_ptr<IFileTransferUIEventObserver> events,
                                                                 FileTransferUIFinder finder) {
  return std::make_shared<SessionFileTransferSurface>(std::move(events), std::move(finder));
}

std::shared_ptr<CFileTransferCustomerEntryPoint> sessionFileTransferEntryPoint(FileTransferUIFinder finder,
                                                                               FileTransferFollowing following) {
  auto entryPoint = std::make_shared<CFileTransferCustomerEntryPoint>(nullptr);
  auto events = fileTransferEventsFor(entryPoint, std::move(following));
  entryPoint->setSurface(processFileTransferSurface(events, std::move(finder)));
  // A transfer may start before the agent's first command; its list must hold it from its start.
  customerui::setStandingFileTransferObserver(std::move(events));
  return entryPoint;
}

std::shared_ptr<IFileTransferAutomation> agentFileTransferAutomation() {
  return std::make_shared<AgentFileTransferAutomation>();
}

void stopAutomation() {
  std::shared_ptr<EntryPointFactory> started;
  {
    std::lock_guard<std::mutex> lock(gStartedMutex);
    started = std::move(gStarted);
  }
  if (started) started->release();
  customerui::setCustomerPresetSource(nullptr);
  customerui::setUnattendedSetupPresetSource(nullptr);
  customerui::setSessionRequestPresetSource(nullptr);
  customerui::setFileTransferAutomation(nullptr);
  customerui::setStandingFileTransferObserver(nullptr);
}

std::shared_ptr<EntryPointFactory> registerSystemAutomation(CPluginHost& host) {
  return startFactory(CLauncherCustomerEntryPoint::addToProcessFactory(), host);
}

std::shared_ptr<EntryPointFactory> registerUserAutomation(CPluginHost& host) {
  const std::shared_ptr<EntryPointFactory> factory = CUICustomerLauncherEntryPoint::addToProcessFactory();
  factory->addEntryPoint(std::make_shared<CChatCustomerEntryPoint>(), CChatCustomerEntryPoint::addressee());
  // The session UI's plug-in is created before its file-transfer UI: that creation tells whether an
  // agent runs.
  const std::weak_ptr<EntryPointFactory> weakFactory = factory;
  factory->addEntryPoint(sessionFileTransferEntryPoint(processFileTransferUI(),
                                                       [weakFactory] {
                                                         const auto held = weakFactory.lock();
                                                         return held && held->hasAgent();
                                                       }),
                         CFileTransferCustomerEntryPoint::addressee());
  customerui::setCustomerPresetSource(customerPresetsFromAgent);
  customerui::setUnattendedSetupPresetSource(unattendedSetupPresetsFromAgent);
  customerui::setSessionRequestPresetSource(sessionRequestPresetFromAgent);
  customerui::setFileTransferAutomation(agentFileTransferAutomation());
  return startFactory(factory, host);
}

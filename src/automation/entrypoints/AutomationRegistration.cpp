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
  explicit EntryPointEvents(std::weak_ptr<CFileTransferCustomerEntryPoint> entryPoint)
      : entryPoint_(std::move(entryPoint)) {}
  void fileTransferUIEvent(int32_t kind, const ZTContainer& payload) override {
    if (const auto entryPoint = entryPoint_.lock()) entryPoint->onTransferEvent(kind, payload);
  }

 private:
  std::weak_ptr<CFileTransferCustomerEntryPoint> entryPoint_;
};

class SessionFileTransferSurface final : public IFileTransferSurface {
 public:
  SessionFileTransferSurface(const std::shared_ptr<CFileTransferCustomerEntryPoint>& entryPoint,
                             FileTransferUIFinder finder)
      : events_(std::make_shared<EntryPointEvents>(entryPoint)), finder_(std::move(finder)) {}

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
  // From the first lookup that finds the UI on, the entry point hears its events.
  ZTResult findUI(std::shared_ptr<IFileTransferUI>& ui) {
    const ZTResult found = finder_ ? finder_(ui) : ztErrorAt(ZTError::eUnexpected, ZT_HERE);
    if (found.isError()) return ztResultAt(found, ZT_HERE);
    if (!ui) return ztErrorAt(ZTError::eUnexpected, u"The UICustomer is dead!", ZT_HERE);
    ui->addEventObserver(events_);
    return ZTError::eNoError;
  }

  std::shared_ptr<EntryPointEvents> events_;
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

std::shared_ptr<IFileTransferSurface> processFileTransferSurface(
    const std::shared_ptr<CFileTransferCustomerEntryPoint>& entryPoint, FileTransferUIFinder finder) {
  return std::make_shared<SessionFileTransferSurface>(entryPoint, std::move(finder));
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
}

std::shared_ptr<EntryPointFactory> registerSystemAutomation(CPluginHost& host) {
  return startFactory(CLauncherCustomerEntryPoint::addToProcessFactory(), host);
}

std::shared_ptr<EntryPointFactory> registerUserAutomation(CPluginHost& host) {
  const std::shared_ptr<EntryPointFactory> factory = CUICustomerLauncherEntryPoint::addToProcessFactory();
  factory->addEntryPoint(std::make_shared<CChatCustomerEntryPoint>(), CChatCustomerEntryPoint::addressee());
  auto transfer = std::make_shared<CFileTransferCustomerEntryPoint>(nullptr);
  transfer->setSurface(processFileTransferSurface(transfer));
  factory->addEntryPoint(transfer, CFileTransferCustomerEntryPoint::addressee());
  customerui::setCustomerPresetSource(customerPresetsFromAgent);
  customerui::setUnattendedSetupPresetSource(unattendedSetupPresetsFromAgent);
  customerui::setSessionRequestPresetSource(sessionRequestPresetFromAgent);
  customerui::setFileTransferAutomation(agentFileTransferAutomation());
  return startFactory(factory, host);
}

// What the customer's session-control plug-in uses of its neighbours, declared here because they
// are built after session control: the customer UI (UICUSTOMER) and the clipboard (CLIPBOARD)
// with the events they send back, the launcher as the listener of the plug-in's own events, and
// the platform facts the plug-in reads. The hosting process installs the real ones.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"
#include "sessioncontrol/plugin/IActivitySubjectEx.h"

class ICustomerUIListener {
 public:
  virtual ~ICustomerUIListener() = default;
  virtual ZTResult screenSharingRequestResponseEvent(bool accept) = 0;
  virtual ZTResult initAnnotationEvent(const ZTContainer& info) = 0;
  virtual ZTResult stopScreenSharingEvent() = 0;
  virtual ZTResult pauseScreenSharingEvent() = 0;
  virtual ZTResult resumeScreenSharingEvent() = 0;
  virtual ZTResult startAnnotatingEvent() = 0;
  virtual ZTResult stopAnnotatingEvent() = 0;
  virtual ZTResult clearAnnotationsEvent() = 0;
  virtual ZTResult requestChatEvent() = 0;
  virtual ZTResult typeStatusChangedEvent(int32_t status) = 0;
  virtual ZTResult requestFileTransferEvent(int32_t participant) = 0;
  virtual ZTResult rebootRequestResponseEvent(bool accept) = 0;
  virtual ZTResult closeEvent() = 0;
  virtual ZTResult appleQuitEvent() = 0;
};

class ICustomerUIPort {
 public:
  virtual ~ICustomerUIPort() = default;
  virtual ZTResult dispatchCommand(int32_t code, const ZTContainer& payload) = 0;
  virtual ZTResult dispatchCommand(int32_t code) = 0;
  virtual ZTResult dispatchCommand(int32_t code, int32_t value) = 0;
  virtual ZTResult dispatchCommand(int32_t code, bool value) = 0;
  virtual ZTResult registerListener(const std::shared_ptr<ICustomerUIListener>& listener) = 0;
  virtual ZTResult unregisterListener(const std::shared_ptr<ICustomerUIListener>& listener) = 0;
};

class IClipboardPortListener {
 public:
  virtual ~IClipboardPortListener() = default;
  virtual ZTResult newClipboardDataAvailableEvent(const ZTContainer& data) = 0;
};

class IClipboardPort {
 public:
  virtual ~IClipboardPort() = default;
  virtual ZTResult initialize(bool enable) = 0;
  virtual ZTResult setClipboardData(const ZTContainer& data) = 0;
  virtual ZTResult registerListener(const std::shared_ptr<IClipboardPortListener>& listener) = 0;
  virtual ZTResult unregisterListener(const std::shared_ptr<IClipboardPortListener>& listener) = 0;
};

// The events the plug-in raises to the launcher, in their slot order.
class ISessionControlCustomerEvents {
 public:
  virtual ~ISessionControlCustomerEvents() = default;
  virtual ZTResult setRejoinSecretEvent(const ZTMemBlock& secret) = 0;
  virtual ZTResult chatRequestedEvent(int32_t participant) = 0;
  virtual ZTResult appleQuitEvent() = 0;
  virtual ZTResult leaveEvent() = 0;
  virtual ZTResult stopUiEvent() = 0;
  virtual ZTResult settingsUpdateEvent(const ZTContainer& settings) = 0;
  virtual ZTResult sessionEndedEvent() = 0;
  virtual ZTResult endpointSecurityEvent(int32_t value) = 0;
  virtual ZTResult rebootEvent(bool value) = 0;
  virtual ZTResult logonVerificationNeededEvent(bool value) = 0;
  virtual ZTResult logonWithCredentialsFailedEvent() = 0;
  virtual ZTResult startSASEvent() = 0;
  virtual ZTResult setupUnattendedEvent(const ZTContainer& expert) = 0;
  virtual ZTResult screenPlaybackBlockedEvent(bool blocked) = 0;
  virtual ZTResult upgradeToServiceEvent() = 0;
  virtual ZTResult remoteUIEvent(const ZTContainer& data) = 0;
  virtual ZTResult cancelUnattendedSetupRequestEvent() = 0;
  virtual ZTResult cancelPasswordPrivacyUpdateEvent() = 0;
};

// Finds UICUSTOMER, CLIPBOARD and the activity subjects of "Host" and "FILETRANSFER".
class ICustomerPlugins {
 public:
  virtual ~ICustomerPlugins() = default;
  virtual ZTResult getUI(std::shared_ptr<ICustomerUIPort>& out) = 0;
  virtual ZTResult getClipboard(std::shared_ptr<IClipboardPort>& out) = 0;
  virtual ZTResult getActivitySubject(const ZTString& plugin, std::shared_ptr<IActivitySubjectEx>& out) = 0;
};

// The platform facts the plug-in reads, with their Linux meanings in the hosting process.
struct CustomerPlatform {
  bool vistaOrLater = true;
  // The machine policy values; a missing EnableLUA reads 0, a missing SoftwareSASGeneration -1.
  std::function<int32_t()> enableLUA;
  std::function<int32_t()> softwareSASGeneration;
  // The per-user "InactivityTimeout" preference in minutes (raised to 3); false when absent.
  std::function<bool(int32_t& minutes)> inactivityTimeout;
  // The launcher's password-privacy store opened with the key an expert sent: the customer's saved
  // Windows user name, domain and password, each in a secure string.
  std::function<ZTResult(const ZTString& key, ZTString& user, ZTString& domain, ZTString& password)> savedCredentials;
  // The stored SRP salt and verifier of unattended access.
  std::function<ZTResult(ZTMemBlock& salt, ZTMemBlock& verifier)> loadSaltAndVerifier;
  // 16 random bytes.
  std::function<ZTResult(ZTMemBlock& bytes)> randomBytes;
};

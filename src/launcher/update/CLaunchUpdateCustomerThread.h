// The self-update of the customer launcher: downloads the new build's launcher and the resource
// library of the customer's language, each with its detached signature, checks the signatures
// against the pinned update key (the machine setting "UpdatePublicKey" under the product key,
// PEM text) on the very descriptor that is then started, and starts the new launcher with a
// command line that carries the current action on.
//
// A file whose signature is missing or does not match is never started, whatever its MD5.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "launcher/update/UpdateThread.h"

class CAction;
class IUICustomerLauncher;
namespace pal {
class PinnedImage;
}

// The launcher plug-in's download listener, in its order.
class IDownloadListener {
 public:
  virtual ~IDownloadListener() = default;
  virtual void launchUpdateThreadExited(const ZTResult& result) = 0;
  virtual void downloadPromptEvent() = 0;
  virtual void downloadStartedEvent() = 0;
  virtual void downloadProgress(int32_t percent) = 0;
  virtual void downloadEndedEvent() = 0;
  virtual void downloadFailedEvent(bool cancelled) = 0;
  virtual void launchSucceededEvent() = 0;
  virtual void launchFailedEvent() = 0;
  virtual void getWaitProcessId(int32_t& processId) = 0;
};

// What the update asks of the process and the platform; tests replace any of it.
struct UpdateEnvironment {
  // Whether this launcher is the service's LocalSystem child.
  std::function<bool()> runningAsServiceChild;
  // Whether a user is logged on at the console.
  std::function<bool()> consoleUserPresent;
  // The installed launcher's resource library path (empty when unknown).
  std::function<ZTString()> installedResourcePath;
  std::function<ZTString()> testId;
  std::function<ZTString()> tempFolder;
  // The pinned public key (PEM); empty when none is set, which refuses every update.
  std::function<std::string()> publicKey;
  std::function<ZTResult(ZTContainer& folders)> downloadFolders;
  // Starts the checked image; the default starts it from its descriptor.
  std::function<bool(pal::PinnedImage& image, const std::vector<std::u16string>& arguments)> startImage;
  static UpdateEnvironment defaults();
};

class CLaunchUpdateCustomerThread : public UpdateThread {
 public:
  // Options of "CommandLineList" that the broker may pass on; any other is dropped.
  static const std::vector<const char16_t*>& allowedOptions();

  CLaunchUpdateCustomerThread(std::shared_ptr<IUpdateSource> source = brokerUpdateSource(),
                              UpdateEnvironment environment = UpdateEnvironment::defaults());
  ~CLaunchUpdateCustomerThread() override;

  ZTResult start(const std::shared_ptr<IUICustomerLauncher>& ui, const ZTContainer& description,
                 IDownloadListener* listener);
  void setPendingAction(const std::shared_ptr<CAction>& action);

  ZTResult run() override;
  ZTResult getDownloadFolders(ZTContainer& folders) override;
  void downloadStarted() override;
  void downloadProgress(int32_t percent) override;
  void downloadEnded() override;

  // The new launcher's options (they start with a blank); `resourceName` and `waitProcessId` may
  // be empty and 0.
  ZTResult buildOptions(const ZTString& resourceName, int32_t waitProcessId, ZTString& options);
  // "en_US", "de" or "fr", from the installed resource library's name.
  static ZTString languageSuffix(const ZTString& installedResourcePath);
  bool silent() const { return silent_; }
  const ZTContainer& description() const { return description_; }

 private:
  ZTResult launchUpdate();
  ZTResult collectRecords(std::vector<ZTContainer>& records, int64_t& total);
  ZTResult verify(const ZTString& path, const ZTString& signaturePath, pal::PinnedImage& image);

  UpdateEnvironment environment_;
  ZTContainer description_;
  int32_t build_ = 0;
  bool silent_ = false;
  IDownloadListener* listener_ = nullptr;
  std::shared_ptr<IUICustomerLauncher> ui_;
  std::shared_ptr<CAction> pendingAction_;
  std::mutex actionMutex_;  // "CLaunchUpdateCustomerThread::_mxAction"
};

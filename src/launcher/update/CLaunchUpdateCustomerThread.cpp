#include "launcher/update/CLaunchUpdateCustomerThread.h"

#include <cstdio>

#include "crypto/signature/ZTDetachedSignature.h"
#include "launcher/action/CAction.h"
#include "launcher/storage/Preferences.h"
#include "pal/files/PalFiles.h"
#include "pal/files/PalLocations.h"
#include "pal/process/PalPinnedImage.h"
#include "pal/process/PalProcess.h"
#include "pal/security/PalSecurity.h"
#include "pal/text/PalText.h"
#include "runtime/core/ZTLog.h"
#include "runtime/registry/ZTClearEntry.h"

namespace {

constexpr const char16_t* kRunOp = u"CLaunchUpdateCustomerThread::run()";
constexpr const char16_t* kLaunchOp = u"CLaunchUpdateCustomerThread::launchUpdate()";
constexpr const char16_t* kExecutableFormat = u"%s%s_combined_dll_core_win32_x86.exe";
constexpr const char16_t* kResourceFormat = u"%s_win32_x86_%s.dl_";
constexpr const char16_t* kBrokerPathFormat = u"/tvq/%d/%s";
constexpr const char16_t* kSignatureSuffix = u".sig";
constexpr int32_t kMeetingIdBuild = 247;
constexpr size_t kVerifyBlock = 65536;
constexpr long kMaxSignatureBytes = 16384;

bool contains(const ZTString& text, const char16_t* part) { return text.contains(part) == ZTStatus::eYes; }

std::string pinnedKeySetting() {
  ZTClearEntry product(Preferences::productKey(), Preferences::kMachineHive, 0);
  ZTString pem;
  if (product.readString(u"UpdatePublicKey", pem, nullptr).isError()) return {};
  return pal::utf16ToUtf8(std::u16string(pem.c_str()));
}

ZTResult computedFolders(ZTContainer& folders) {
  std::u16string path;
  if (pal::specialFolderPath(0x1C, true, path))  // CSIDL_LOCAL_APPDATA
    folders.setString(u"LocalAppData", ZTString(path.c_str()) + u"\\Orvane\\Tessaly Ondrel Customer\\");
  if (pal::specialFolderPath(0x28, false, path)) folders.setString(u"UserProfile", ZTString(path.c_str()) + u"\\");
  if (pal::specialFolderPath(0x24, false, path)) folders.setString(u"WinDir", ZTString(path.c_str()) + u"\\");
  if (pal::tempDirectory(path)) folders.setString(u"OsTempDir", ZTString(path.c_str()) + u"\\");
  return ZTError::eNoError;
}

ZTString decimal(int64_t value) { return ZTString(value, 10); }

}  // namespace

UpdateEnvironment UpdateEnvironment::defaults() {
  UpdateEnvironment e;
  e.runningAsServiceChild = [] {
    pal::Token token;
    return pal::currentProcessToken(token) && pal::isLocalSystem(token);
  };
  e.consoleUserPresent = [] {
    uint32_t session = 0;
    uint32_t uid = 0;
    auto provider = pal::sessionProvider();
    return provider->activeConsoleSession(session) && provider->sessionUser(session, uid);
  };
  e.installedResourcePath = [] { return ZTString(); };
  e.testId = [] { return ZTString(); };
  e.tempFolder = [] {
    std::u16string path;
    return pal::tempDirectory(path) ? ZTString(path.c_str()) + u"\\" : ZTString();
  };
  e.publicKey = pinnedKeySetting;
  e.downloadFolders = computedFolders;
  e.startImage = [](pal::PinnedImage& image, const std::vector<std::u16string>& arguments) {
    int32_t pid = -1;
    return image.start(arguments, pid);
  };
  return e;
}

const std::vector<const char16_t*>& CLaunchUpdateCustomerThread::allowedOptions() {
  static const std::vector<const char16_t*> names{u"RDLAddress", u"RDLPort", u"RDLDNS", u"LogLevel",
                                                  u"Debug",      u"Stat",    u"StatDb", u"Defaults"};
  return names;
}

CLaunchUpdateCustomerThread::CLaunchUpdateCustomerThread(std::shared_ptr<IUpdateSource> source,
                                                         UpdateEnvironment environment)
    : UpdateThread(u"LaunchUpdateThread", std::move(source)), environment_(std::move(environment)) {}

CLaunchUpdateCustomerThread::~CLaunchUpdateCustomerThread() {
  stopAndJoin(60000);
  std::lock_guard<std::mutex> hold(actionMutex_);
  pendingAction_.reset();
  ui_.reset();
}

ZTString CLaunchUpdateCustomerThread::languageSuffix(const ZTString& installed) {
  ZTString language = u"en_US";
  if (contains(installed, u"_en_US")) language = u"en_US";
  else if (contains(installed, u"_de")) language = u"de_DE";
  else if (contains(installed, u"_fr")) language = u"fr_FR";
  if (language.compareNoCase(u"de_DE").getCode() == ZTStatus::eEqualTo) return u"de";
  if (language.compareNoCase(u"fr_FR").getCode() == ZTStatus::eEqualTo) return u"fr";
  return u"en_US";
}

ZTResult CLaunchUpdateCustomerThread::start(const std::shared_ptr<IUICustomerLauncher>& ui,
                                            const ZTContainer& description, IDownloadListener* listener) {
  ui_ = ui;
  description_ = description;
  listener_ = listener;
  silent_ = environment_.runningAsServiceChild() && !environment_.consoleUserPresent();
  ZTResult r = description_.getInt32(u"Build", build_);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTString executable;
  executable.format(kExecutableFormat, u"tvq_", u"customer");
  ZTString resource;
  resource.format(kResourceFormat, u"tvq_customer_resource",
                  languageSuffix(environment_.installedResourcePath()).c_str());
  ZTString path;
  path.format(kBrokerPathFormat, build_, executable.c_str());
  description_.setString(u"DownloadFile", path);
  path.format(kBrokerPathFormat, build_, resource.c_str());
  description_.setString(u"ResourceDll", path);
  return ZTThread::start();
}

void CLaunchUpdateCustomerThread::setPendingAction(const std::shared_ptr<CAction>& action) {
  std::lock_guard<std::mutex> hold(actionMutex_);
  pendingAction_ = action;
}

ZTResult CLaunchUpdateCustomerThread::run() {
  const ZTResult r = launchUpdate();
  if (r.isError()) r.logWarning(u"%s - there was an error with the update process", kRunOp);
  {
    std::lock_guard<std::mutex> hold(actionMutex_);
    pendingAction_.reset();
  }
  if (listener_) listener_->launchUpdateThreadExited(r);
  return r;
}

ZTResult CLaunchUpdateCustomerThread::getDownloadFolders(ZTContainer& folders) {
  // The service's downloads go into a folder of its own rather than into the user's folders,
  // where the user could change what the service then starts.
  ui_.reset();
  if (environment_.runningAsServiceChild()) {
    std::u16string machine;
    if (!pal::unmapPath(pal::systemRoot() + "/var/lib/tvq", machine)) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
    folders.setString(u"LocalAppData", ZTString(machine.c_str()) + u"\\");
    return ZTError::eNoError;
  }
  return environment_.downloadFolders(folders);
}

void CLaunchUpdateCustomerThread::downloadStarted() {
  if (listener_ && !silent_) listener_->downloadStartedEvent();
}

void CLaunchUpdateCustomerThread::downloadProgress(int32_t percent) {
  if (listener_ && !silent_) listener_->downloadProgress(percent);
}

void CLaunchUpdateCustomerThread::downloadEnded() {
  if (listener_ && !silent_) listener_->downloadEndedEvent();
}

ZTResult CLaunchUpdateCustomerThread::collectRecords(std::vector<ZTContainer>& records, int64_t& total) {
  ZTString target;
  ZTString resource;
  description_.getString(u"DownloadFile", target);
  description_.getString(u"ResourceDll", resource);
  // The files first (the launcher leads the folder order), then their signatures.
  const ZTString paths[] = {target, resource, target + kSignatureSuffix, resource + kSignatureSuffix};
  total = 0;
  for (const ZTString& path : paths) {
    ZTContainer record;
    ZTResult r = source().getFileInfo(path, record);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    record.setString(u"FileName", path);
    int64_t size = 0;
    int32_t small = 0;
    if (record.getInt64(u"FileSize", size).isError()) {
      if (record.getInt32(u"FileSize", small).isError()) return ztErrorAt(ZTError::eBadFormat, u"no FileSize", ZT_HERE);
      size = small;
    }
    total += size;
    records.push_back(record);
  }
  return ZTError::eNoError;
}

ZTResult CLaunchUpdateCustomerThread::verify(const ZTString& path, const ZTString& signaturePath,
                                             pal::PinnedImage& image) {
  pal::PinnedImage signatureFile;
  if (!image.open(std::u16string(path.c_str())) || !signatureFile.open(std::u16string(signaturePath.c_str())))
    return ztErrorAt(ZTError::eVerifyFailed, u"the file or its signature cannot be opened safely", ZT_HERE);
  std::vector<uint8_t> signature(kMaxSignatureBytes);
  const long signatureSize = signatureFile.read(signature.data(), signature.size());
  if (signatureSize <= 0) return ztErrorAt(ZTError::eVerifyFailed, u"no signature", ZT_HERE);
  ZTDetachedSignature check;
  const std::string key = environment_.publicKey();
  if (key.empty()) return ztErrorAt(ZTError::eVerifyFailed, u"no pinned update key is set", ZT_HERE);
  ZTResult r = check.begin(key);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  std::vector<uint8_t> block(kVerifyBlock);
  for (;;) {
    const long got = image.read(block.data(), block.size());
    if (got < 0) return ztErrorAt(ZTError::eIOError, ZT_HERE);
    if (got == 0) break;
    r = check.update(block.data(), static_cast<size_t>(got));
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  r = check.finish(signature.data(), static_cast<size_t>(signatureSize));
  if (r.isError()) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - the signature of %s does not match", kLaunchOp, path.c_str());
    return ztResultAt(r, ZT_HERE);
  }
  image.rewind();
  return ZTError::eNoError;
}

ZTResult CLaunchUpdateCustomerThread::launchUpdate() {
  std::vector<ZTContainer> records;
  int64_t total = 0;
  ZTResult r = collectRecords(records, total);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTString folder;
  r = downloadAll(records, total, build_, folder);
  if (r.isError()) {
    r.appendMessage(u"%s - an error occurred while downloading", kLaunchOp);
    if (listener_) listener_->downloadFailedEvent(r.getCode() == ZTThreadError::eCanceled);
    return r;
  }
  ZTString name[4];
  for (int i = 0; i < 4; ++i) {
    records[i].getString(u"FileName", name[i]);
    name[i] = localFileName(name[i], build_);
  }
  const ZTString executable = folder + name[0];
  pal::PinnedImage image;
  pal::PinnedImage resourceImage;
  bool changed = false;
  if (!pal::addPermissions(std::u16string(executable.c_str()), 0100, changed))
    return ztErrorAt(ZTError::eIOError, u"the launcher cannot be made executable", ZT_HERE);
  r = verify(executable, folder + name[2], image);
  if (!r.isError()) r = verify(folder + name[1], folder + name[3], resourceImage);
  if (r.isError()) {
    if (listener_) listener_->downloadFailedEvent(false);
    return ztResultAt(r, ZT_HERE);
  }
  int32_t waitProcessId = 0;
  if (listener_) listener_->getWaitProcessId(waitProcessId);
  ZTString options;
  r = buildOptions(name[1], waitProcessId, options);
  if (r.isError()) r.logWarning(u"%s - building the options failed", kLaunchOp);
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Launching %s with options: %s", executable.c_str(), options.c_str());
  std::vector<std::u16string> arguments{std::u16string(executable.c_str())};
  for (std::u16string& a : pal::splitCommandLine(options.c_str())) arguments.push_back(std::move(a));
  if (environment_.startImage(image, arguments)) {
    if (listener_) listener_->launchSucceededEvent();
    return ZTError::eNoError;
  }
  ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - Failed to launch: %s", kLaunchOp, executable.c_str());
  if (listener_) listener_->launchFailedEvent();
  return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
}

ZTResult CLaunchUpdateCustomerThread::buildOptions(const ZTString& resourceName, int32_t waitProcessId,
                                                   ZTString& options) {
  std::lock_guard<std::mutex> hold(actionMutex_);
  CAction action;
  ZTResult result = ZTError::eNoError;
  std::vector<ZTContainer> entries;
  description_.getContainerArray(u"CommandLineList", entries);
  for (const ZTContainer& entry : entries) {
    ZTString name;
    ZTString value;
    if (entry.getString(u"Name", name).isError() || entry.getString(u"Value", value).isError()) continue;
    bool allowed = false;
    for (const char16_t* option : allowedOptions())
      allowed = allowed || name.compareNoCase(option).getCode() == ZTStatus::eEqualTo;
    if (!allowed) {
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - option %s is not passed on", kLaunchOp, name.c_str());
      continue;
    }
    action.setArgument(name, value);
  }
  const int32_t kind = pendingAction_ ? pendingAction_->getAction() : CAction::eNone;
  if (kind == CAction::eUnattendedRequest) {
    action.removeArgument(u"Action");
    action.setExpertKey(pendingAction_->getExpertKey());
  } else if (kind == 26) {
    action.removeArgument(u"Action");
  } else if (kind >= CAction::eSetupUnattended && kind <= CAction::eSetupUnattendedTerse) {
    static const char16_t* const kSetups[] = {u"SetupUnattended", u"SetupUnattendedSilent", u"SetupUnattendedTerse"};
    action.setArgument(u"Action", kSetups[kind - CAction::eSetupUnattended]);
    action.setArgument(u"UnattendedSetupToken", decimal(pendingAction_->getUnattendedSetupToken()));
  } else {
    action.setArgument(u"Action", u"Join");
  }
  action.setArgument(u"Trigger", u"Upgrade");
  int64_t number = 0;
  if (!description_.getInt64(u"MeetingID", number).isError()) {
    action.setMeetingID(number);
    if (build_ < kMeetingIdBuild) action.setArgument(u"MeetingId", decimal(number));
  }
  if (!description_.getInt64(u"UserID", number).isError()) action.setArgument(u"UserID", decimal(number));
  const ZTString testId = environment_.testId();
  if (!testId.empty()) action.setArgument(u"TestId", testId);
  options = u" ";
  if (silent_) options += u"-silent ";
  else action.setArgument(u"UserTemp", environment_.tempFolder());
  if (environment_.runningAsServiceChild()) {
    ZTString present;
    for (const auto& [key, value] : {std::pair{u"ServiceAllowed", u"YES"}, std::pair{u"StartAsService", u"YES"},
                                     std::pair{u"UninstallService", u"NO"}}) {
      if (action.getArgument(key, present).isError()) action.setArgument(key, value);
    }
  }
  if (!resourceName.empty()) {
    ZTString library = resourceName;
    library.toLower();
    library.setCharAt(u'l', library.length() - 1);
    action.setArgument(u"ResourceDll_c", library);
  }
  if (waitProcessId != 0) action.setArgument(u"WaitOnProcessIdFirst", decimal(waitProcessId));
  options += action.toCommandLine();
  return result;
}

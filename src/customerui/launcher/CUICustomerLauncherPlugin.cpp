#include "customerui/launcher/CUICustomerLauncherPlugin.h"

#include <utility>

#include "customerui/launcher/MainUI.h"
#include "launcher/platform/CLauncherPlatform.h"
#include "launcher/platform/CustomerUtils.h"
#include "processes/installer/InstallerCustomer.h"
#include "processes/plugins/CPluginApplication.h"
#include "runtime/core/ZTLog.h"
#include "runtime/files/ZTDirectory.h"
#include "runtime/files/ZTShellFolders.h"

namespace {

constexpr const char16_t* kCommandFn = u"CUICustomerLauncherPlugin::dispatchCommand()";
constexpr const char16_t* kQueryFn = u"CUICustomerLauncherPlugin::dispatchQuery()";

std::shared_ptr<ZTDynamicThreadPool> executorOf(const CUICustomerLauncherPluginOptions& options) {
  if (options.executor) return options.executor;
  if (CPluginApplication* application = CPluginApplication::instance()) return application->getExecutor();
  return std::make_shared<ZTDynamicThreadPool>(u"CUICustomerLauncherPlugin", 1, 4, 30);
}

CUICustomerLauncherPluginOptions withDefaults(CUICustomerLauncherPluginOptions options) {
  options.executor = executorOf(options);
  return options;
}

const char16_t* boolText(bool value) { return value ? u"true" : u"false"; }

void debug(const char16_t* format, const char16_t* function) {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, format, function);
}

// A shell folder ending in "\\"; empty when the system has none.
ZTString shellFolder(int32_t csidl) {
  char16_t buffer[520] = {};
  ZTShellFolders folders;
  if (!folders.getFolderPath(csidl, buffer, 520)) return ZTString();
  ZTString path(buffer);
  if (path.endsWith(u"\\") != ZTStatus::eYes) path.append(u"\\");
  return path;
}

ZTResult userDirectories(ZTContainer& out) {
  constexpr int32_t kLocalAppData = 0x1C, kProfile = 0x28;
  // The application data folder is made when the user has none yet, as the system always has one.
  out.setString(u"LocalAppData", shellFolder(kLocalAppData | ZTShellFolders::kCreateFlag) + installer::kMakerName + u"\\" + installer::kProductName +
                                     u"\\");
  ZTString system;
  if (!ZTDirectory::getSystemDirectory(system).isError()) out.setString(u"WinDir", system);
  out.setString(u"UserProfile", shellFolder(kProfile));
  ZTString temp;
  if (!ZTDirectory::getTempPath(temp).isError()) out.setString(u"OsTempDir", temp);
  return ZTError::eNoError;
}

template <class Op>
struct EventRow {
  int32_t id;
  Op op;
};
using L = IUICustomerLauncherListener;
using NoneOp = ZTResult (L::*)();
using IntOp = ZTResult (L::*)(int32_t);
using BoolOp = ZTResult (L::*)(bool);
using ContainerOp = ZTResult (L::*)(const ZTContainer&);

constexpr EventRow<NoneOp> kNoneEvents[] = {
    {21, &L::exitEvent},
    {24, &L::updateConnectionStatusEvent},
    {25, &L::actionJoinEvent},
    {27, &L::actionConnectEvent},
    {29, &L::USSetupEvent},
    {33, &L::USScheduleAccessEvent},
    {34, &L::USRemoteRepInfoEvent},
    {35, &L::USRemoteRepInfoDoneEvent},
    {38, &L::USChangeAccessCodeEvent},
    {40, &L::USVerifyChangeAccessCodeStatusDoneEvent},
    {41, &L::USChangeNicknameEvent},
    {42, &L::USShowUpdateStoredPasswordDialogEvent},
    {46, &L::USRemoveUnattendedSupportEvent},
    {47, &L::logoffEvent},
    {49, &L::qbnJoinEvent},
};
constexpr EventRow<IntOp> kIntEvents[] = {{22, &L::actionCancelledEvent}, {45, &L::USShowConnectionPromptEvent}};
constexpr EventRow<BoolOp> kBoolEvents[] = {
    {26, &L::showAskUpdateEvent},   {28, &L::sessionEndedDialogCloseEvent}, {32, &L::USBlockAccessEvent},
    {37, &L::USReplaceRepresentativeEvent}, {48, &L::qbnUSSetUpEvent},
};
constexpr EventRow<ContainerOp> kContainerEvents[] = {
    {20, &L::verifyMeetingIdEvent},       {23, &L::verifyLoginEvent},
    {30, &L::USVerifyRegisterEvent},      {31, &L::USReplaceNicknameEvent},
    {36, &L::USRepRequestToInstallEvent}, {39, &L::USVerifyChangeAccessCodeEvent},
    {43, &L::USUpdateStoredPasswordResponseEvent}, {44, &L::USVerifyChangeNicknameEvent},
};

template <class Op, size_t N>
Op findEvent(const EventRow<Op> (&rows)[N], int32_t id) {
  for (const EventRow<Op>& row : rows)
    if (row.id == id) return row.op;
  return nullptr;
}

struct BoolCommand {
  int32_t id;
  const char16_t* log;  // null: forwarded without a log
};
constexpr BoolCommand kBoolCommands[] = {
    {34, u"%s - UICustomerLauncher::eSetRunningAsService: %s"},
    {42, u"%s - UICustomerLauncher::eShowDownloadProgress: %s"},
    {44, u"%s - UICustomerLauncher::eShowSessionEndedMessage: %s"},
    {45, nullptr},
    {46, nullptr},
    {50, u"%s - UICustomerLauncher::eSetUnattendedSupportEnabled: %s"},
    {51, u"%s - UICustomerLauncher::eSetIsKdrnUSSetup: %s"},
    {54, u"%s - UICustomerLauncher::eUSSetBlockAccess: %s"},
    {67, u"%s - UICustomerLauncher::eUSPasswordPrivacyUpdateStatus: %s"},
    {72, u"%s - UICustomerLauncher::eUSSetPasswordPrivacyEnabled: %s"},
};

struct ContainerCommand {
  int32_t id;
  const char16_t* log;
};
constexpr ContainerCommand kContainerCommands[] = {
    {27, u"%s - UICustomerLauncher::eGetMeetingId"},
    {29, u"%s - UICustomerLauncher::eVerifyMeetingIdStatus"},
    {30, u"%s - UICustomerLauncher::eShowLogin"},
    {31, u"%s - UICustomerLauncher::eVerifyLoginStatus"},
    {52, u"%s - UICustomerLauncher::eUSRegister"},
    {53, u"%s - UICustomerLauncher::eUSVerifyRegisterStatus"},
    {55, u"%s - UICustomerLauncher::eUSScheduleAccess"},
    {56, u"%s - UICustomerLauncher::eUSRemoteRepInfo"},
    {57, u"%s - UICustomerLauncher::eUSRepRequestToInstall"},
    {58, u"%s - UICustomerLauncher::eUSCancelRepRequestToInstall"},
    {59, u"%s - UICustomeLauncher::eUSReplaceRepresentative"},
    {60, u"%s - UICustomerLauncher::eUSChangeAccessCode"},
    {61, u"%s - UICustomerLauncher::eUSVerifyChangeAccessCodeStatus"},
    {62, u"%s - UICustomerLauncher::eUSShowUpdateStoredPasswordDialog"},
    {63, u"%s - UICustomerLauncher::eUSChangeNickname"},
    {64, u"%s - UICustomerLauncher::eUSVerifyChangeNicknameStatus"},
    {65, u"%s - UICustomerLauncher::eUSShowConnectionPrompt"},
    {66, u"%s - UICustomerLauncher::eCancelPasswordPrivacyUpdate"},
    {68, u"%s - UICustomerLauncher::eInitParams"},
};

}  // namespace

ZTResult UIPlatformFactory::createUI(std::shared_ptr<IUICustomerLauncherUI>& ui) {
  if (maker_) ui = maker_();
  return ui ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
}

UIPlatformFactory* UIPlatformFactory::find() {
  static UIPlatformFactory instance([]() -> std::shared_ptr<IUICustomerLauncherUI> {
    return std::make_shared<UICustomerLauncher::MainUI>();
  });
  return &instance;
}

LauncherUIUtilities LauncherUIUtilities::defaults() {
  LauncherUIUtilities u;
  u.lockWorkstation = [] { return CLauncherPlatform::lockSession(); };
  u.getUserDirectories = userDirectories;
  // The display's idle time; where it cannot tell, the launcher treats the user as absent, the
  // safe side for an unattended session.
  u.getLastInputInfo = [](int64_t& ms) { return CustomerUtils::getLastInputInfo(ms); };
  u.isUIAvailable = [] { return CLauncherPlatform().isUIAvailable(); };
  return u;
}

CUICustomerLauncherPlugin::CUICustomerLauncherPlugin()
    : CUICustomerLauncherPlugin(CUICustomerLauncherPluginOptions{}) {}

CUICustomerLauncherPlugin::CUICustomerLauncherPlugin(CUICustomerLauncherPluginOptions options)
    : options_(withDefaults(std::move(options))),
      lock_(u"CUICustomerLauncherPlugin::_lock"),
      served_(*this),
      listeners_(u"CUICustomerLauncherPlugin::_listeners", options_.executor) {}

CUICustomerLauncherPlugin::~CUICustomerLauncherPlugin() {
  std::shared_ptr<IUICustomerLauncherUI> ui;
  {
    ZTGuard<ZTMutex> guard(&lock_);
    ui = std::move(ui_);
  }
  if (!ui) return;
  (void)ui->unregisterListener(sinkId_);
  (void)ui->stop();
}

ZTResult CUICustomerLauncherPlugin::queryInterface(const pal::GUID& interfaceId, std::shared_ptr<IRemotable>& out) {
  out.reset();
  // Logs when the binding's server factory was not registered.
  (void)gUICustomerLauncherIpcFactories.serverInterfaceId();
  if (interfaceId != UICustomerLauncherIpc::kInterfaceId) return ztErrorAt(ZTError::eInvalidType, ZT_HERE);
  out = std::shared_ptr<IUICustomerLauncher>(shared_from_this(), &served_);
  return ZTError::eNoError;
}

ZTResult CUICustomerLauncherPlugin::invalid(int32_t id, const char16_t* file, int32_t line, const char* function,
                                            const char16_t* text) {
  ZTString where;
  where.format(u"%hs:%d", function, line);
  ztLog(ZTLogLevel::eWarning, nullptr, nullptr, text, kCommandFn, id, where.c_str());
  return ztErrorAt(ZTError::eBadIndex, file, line, function);
}

// ---- commands ----

ZTResult CUICustomerLauncherPlugin::dispatchCommand(int32_t cmdId) {
  ZTGuard<ZTMutex> guard(&lock_);
  switch (cmdId) {
    case 28:
      return startLocked();
    case 37:
      debug(u"%s - UICustomerLauncher::eLockWorkstation", kCommandFn);
      return options_.utilities.lockWorkstation();
    case 35:
    case 49:
    case 70:
    case 71: {
      static constexpr const char16_t* kLogs[] = {u"%s - UICustomerLauncher::eShowAskUpdate",
                                                  u"%s - UICustomerLauncher::eCloseJoinDialog",
                                                  u"%s - UICustomerLauncher::eUSNotEntitled",
                                                  u"%s - UICustomerLauncher::eUSRemoved"};
      debug(kLogs[cmdId == 35 ? 0 : cmdId == 49 ? 1 : cmdId == 70 ? 2 : 3], kCommandFn);
      return ui_ ? ui_->dispatchCommand(cmdId) : ZTResult(ZTError::eBadIndex);
    }
    default:
      return invalid(cmdId, ZT_HERE);
  }
}

ZTResult CUICustomerLauncherPlugin::startLocked() {
  debug(u"%s - UICustomerLauncher::eStart", kCommandFn);
  UIPlatformFactory* factory = options_.noFactory ? nullptr : options_.factory ? options_.factory : UIPlatformFactory::find();
  if (!factory) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s - No UI factory registered", u"" __FILE__);
    return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  }
  if (!ui_) (void)factory->createUI(ui_);
  if (!ui_) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - failed to create platform specific UI", u"" __FILE__);
    return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  }
  ZTResult result = ZTError::eNoError;
  const std::shared_ptr<IUICustomerLauncherEventSink> sink = shared_from_this();
  const ZTResult registered = ui_->registerListener(sink, sinkId_);
  if (registered.isError()) result = ztResultAt(registered, ZT_HERE);
  const ZTResult started = ui_->start(ZTString());
  if (started.isError()) {
    if (result.isError())
      result.appendResult(started, ZT_HERE);
    else
      result = ztResultAt(started, ZT_HERE);
  }
  return result;
}

ZTResult CUICustomerLauncherPlugin::dispatchCommand(int32_t cmdId, int32_t value) {
  ZTGuard<ZTMutex> guard(&lock_);
  switch (cmdId) {
    case 69:
      return ZTError::eNoError;
    case 40:
      ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - UICustomerLauncher::eShowErrorMessage: %d ", kCommandFn, value);
      break;
    case 41:
      ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - UICustomerLauncher::eShowInfoMessage: %d", kCommandFn, value);
      break;
    case 32:
    case 43:
      break;
    default:
      return invalid(cmdId, ZT_HERE);
  }
  return ui_ ? ui_->dispatchCommand(cmdId, value) : ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
}

ZTResult CUICustomerLauncherPlugin::dispatchCommand(int32_t cmdId, bool value) {
  ZTGuard<ZTMutex> guard(&lock_);
  // The launcher sends 69 with a flag as well as with a number; neither asks the UI for anything.
  if (cmdId == 69) return ZTError::eNoError;
  for (const BoolCommand& command : kBoolCommands) {
    if (command.id != cmdId) continue;
    if (command.log) ztLog(ZTLogLevel::eDebug, nullptr, nullptr, command.log, kCommandFn, boolText(value));
    return ui_ ? ui_->dispatchCommand(cmdId, value) : ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  }
  return invalid(cmdId, ZT_HERE);
}

ZTResult CUICustomerLauncherPlugin::dispatchCommand(int32_t cmdId, const ZTContainer& value) {
  ZTGuard<ZTMutex> guard(&lock_);
  for (const ContainerCommand& command : kContainerCommands) {
    if (command.id != cmdId) continue;
    debug(command.log, kCommandFn);
    return ui_ ? ui_->dispatchCommand(cmdId, value) : ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  }
  return invalid(cmdId, ZT_HERE);
}

// ---- queries ----

ZTResult CUICustomerLauncherPlugin::dispatchQuery(int32_t cmdId, int32_t& value) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (cmdId != 33) return invalid(cmdId, ZT_HERE);
  if (!ui_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  debug(u"%s - UICustomerLauncher::dispatchQuery(eGetConnectionStatus)", kQueryFn);
  return ui_->dispatchQuery(cmdId, value);
}

ZTResult CUICustomerLauncherPlugin::dispatchQuery(int32_t cmdId, int64_t& value) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (cmdId != 38) return invalid(cmdId, ZT_HERE, u"%s - Invalid query id: %d in %s");
  return options_.utilities.getLastInputInfo(value);
}

ZTResult CUICustomerLauncherPlugin::dispatchQuery(int32_t cmdId, bool& value) {
  ZTGuard<ZTMutex> guard(&lock_);
  value = false;
  switch (cmdId) {
    case 39:
      if (!ui_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
      value = options_.utilities.isUIAvailable();
      return ZTError::eNoError;
    case 47:
    case 48:
      return ui_ ? ui_->dispatchQuery(cmdId, value) : ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
    default:
      return invalid(cmdId, ZT_HERE);
  }
}

ZTResult CUICustomerLauncherPlugin::dispatchQuery(int32_t cmdId, ZTContainer& value) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (cmdId != 36) return invalid(cmdId, ZT_HERE);
  debug(u"%s - UICustomerLauncher::dispatchQuery(eGetUserDirectories)", kQueryFn);
  return options_.utilities.getUserDirectories(value);
}

// ---- listeners and events ----

ZTResult CUICustomerLauncherPlugin::registerListener(const std::shared_ptr<IUICustomerLauncherListener>& listener) {
  const ZTResult r = listeners_.registerListener(listener);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult CUICustomerLauncherPlugin::unregisterListener(const std::shared_ptr<IUICustomerLauncherListener>& listener) {
  const ZTResult r = listeners_.removeListener(listener);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult CUICustomerLauncherPlugin::unknownEvent(const char16_t* kind, int32_t eventId) {
  ZTString text;
  text.format(u"CUICustomerLauncherPlugin::dispatchEvent(%s) - received unknown eventId %d", kind, eventId);
  ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s", text.c_str());
  return ztErrorAt(ZTError::eBadIndex, ZT_HERE);
}

ZTResult CUICustomerLauncherPlugin::dispatchEvent(int32_t eventId, const ZTContainer& value) {
  const ContainerOp op = findEvent(kContainerEvents, eventId);
  if (!op) return unknownEvent(u"ZTContainer", eventId);
  listeners_.notify(op, value);
  return ZTError::eNoError;
}

ZTResult CUICustomerLauncherPlugin::dispatchEvent(int32_t eventId, const std::set<int32_t>&) {
  return unknownEvent(u"ectl::set", eventId);
}

ZTResult CUICustomerLauncherPlugin::dispatchEvent(int32_t eventId, const ZTString&) {
  return unknownEvent(u"ZTString", eventId);
}

ZTResult CUICustomerLauncherPlugin::dispatchEvent(int32_t eventId, bool value) {
  const BoolOp op = findEvent(kBoolEvents, eventId);
  if (!op) return unknownEvent(u"bool", eventId);
  listeners_.notify(op, value);
  return ZTError::eNoError;
}

ZTResult CUICustomerLauncherPlugin::dispatchEvent(int32_t eventId, int64_t) { return unknownEvent(u"int64", eventId); }

ZTResult CUICustomerLauncherPlugin::dispatchEvent(int32_t eventId, int32_t value) {
  const IntOp op = findEvent(kIntEvents, eventId);
  if (!op) return unknownEvent(u"int32", eventId);
  listeners_.notify(op, value);
  return ZTError::eNoError;
}

ZTResult CUICustomerLauncherPlugin::dispatchEvent(int32_t eventId) {
  const NoneOp op = findEvent(kNoneEvents, eventId);
  if (!op) return unknownEvent(u"void", eventId);
  listeners_.notify(op);
  return ZTError::eNoError;
}

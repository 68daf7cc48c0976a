#include "runtime/processes/ZTWinNtProcessManager.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include "pal/files/PalFiles.h"
#include "pal/base/PalLastError.h"
#include "pal/process/PalProcess.h"
#include "pal/security/PalSecurity.h"
#include "pal/text/PalText.h"
#include "pal/wait/PalWait.h"
#include "runtime/registry/ZTClearEntry.h"
#include "runtime/files/ZTDirectory.h"
#include "runtime/files/ZTFile.h"
#include "runtime/files/ZTFileSpec.h"
#include "runtime/core/ZTLog.h"
#include "runtime/registry/ZTRegMultiString.h"
#include "runtime/startup/ZTRuntimeInit.h"
#include "runtime/processes/ZTWinProcess.h"
#include "runtime/processes/ZTWindowsSecurity.h"

namespace {

constexpr const char16_t* kRuntimeKey = u"Software/Orvane/ZtRT";
constexpr const char16_t* kDebuggerKey = u"Debugger";
constexpr const char16_t* kDefaultDesktop = u"WinSta0\\Default";
constexpr uint32_t kUnknownSession = 0xFFFFFFFFu;

ZTResult win32Error(const char16_t* method) {
  return ztResultFromWin32(method, static_cast<int32_t>(pal::lastError()));
}

// The current-process cache is replaced whole, but two threads may ask at once.
std::mutex& currentProcessLock() {
  static auto* m = new std::mutex;
  return *m;
}

std::mutex& instanceLock() {
  static auto* m = new std::mutex;
  return *m;
}
std::shared_ptr<ZTProcessManager>& instance() {
  static auto* p = new std::shared_ptr<ZTProcessManager>;
  return *p;
}

std::vector<std::u16string> blockEntries(const std::u16string& block) {
  std::vector<std::u16string> out;
  size_t start = 0;
  while (start < block.size() && block[start] != u'\0') {
    const size_t end = block.find(u'\0', start);
    out.push_back(block.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Starts the request's program, as `user` when given.
ZTResult startChild(ZTLaunchRequest& request, const pal::Credentials* user, const char16_t* method) {
  pal::ProcessStart s;
  s.applicationName = request.applicationName.c_str();
  s.commandLine = request.commandLine.c_str();
  if (request.environmentBlock) s.environment = blockEntries(*request.environmentBlock);
  s.suspended = (request.flags & ZTCreationFlags::eSuspended) != 0;
  s.newProcessGroup = (request.flags & ZTCreationFlags::eNewProcessGroup) != 0;
  s.inheritHandles = request.inheritHandles;
  for (int i = 0; i < 3; ++i) s.standardFds[i] = request.startup.standardFds[i];
  if (user) s.user = *user;
  if (pal::createProcess(s, request.process, request.processId)) return ZTError::eNoError;
  const uint32_t error = pal::lastError();
  ZTResult r = ztResultFromWin32(method, static_cast<int32_t>(error));
  if (error == pal::win32::ERROR_FILE_NOT_FOUND_ || error == pal::win32::ERROR_PATH_NOT_FOUND_)
    r.appendMessage(u"program path: \"%s\"", request.applicationName.c_str());
  return r;
}

class PlainLauncher final : public ZTProcessLauncher {
 public:
  ZTResult launch(ZTLaunchRequest& request) override { return startChild(request, nullptr, u"CreateProcess"); }
};

// Runs the program with a token's identity and, without a block of the caller's, its environment.
ZTResult launchAsToken(ZTLaunchRequest& request, const pal::Token& token) {
  std::u16string block;
  const std::u16string* given = request.environmentBlock;
  if (given == nullptr) {
    std::vector<std::u16string> env;
    if (!pal::userEnvironment(token, env)) return win32Error(u"CreateEnvironmentBlock");
    for (const auto& e : env) block += e + u'\0';
    block += u'\0';
    request.environmentBlock = &block;
    request.flags |= ZTCreationFlags::eUnicodeEnvironment;
  }
  const pal::Credentials user = token.credentials();
  ZTResult r = startChild(request, &user, u"CreateProcessAsUser");
  request.environmentBlock = given;
  return r;
}

class LoggedOnUserLauncher final : public ZTProcessLauncher {
 public:
  ZTResult launch(ZTLaunchRequest& request) override {
    if (request.startup.desktop.empty()) request.startup.desktop = kDefaultDesktop;
    pal::Token token;
    ZTResult r = ZTWindowsSecurity::getLoggedOnUserToken_ThisWTSSession(false, false, &token);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    return launchAsToken(request, token);
  }
};

class SessionLauncher final : public ZTProcessLauncher {
 public:
  SessionLauncher(uint32_t sessionId, bool asUser) : sessionId_(sessionId), asUser_(asUser) {}
  ZTResult launch(ZTLaunchRequest& request) override {
    pal::Token token;
    if (asUser_) {
      ZTResult r = ZTWindowsSecurity::querySessionUserToken(sessionId_, &token);
      if (r.isError()) return ztResultAt(r, ZT_HERE);
      if (request.startup.desktop.empty()) request.startup.desktop = kDefaultDesktop;
      return launchAsToken(request, token);
    }
    // Our own identity, moved to the session; desktop and environment stay as given.
    if (!pal::currentProcessToken(token)) return win32Error(u"OpenProcessToken");
    token.sessionId = sessionId_;
    const pal::Credentials user = token.credentials();
    return startChild(request, &user, u"CreateProcessAsUser");
  }

 private:
  uint32_t sessionId_;
  bool asUser_;
};

bool hasLowCharacter(const ZTString& s) {
  for (int32_t i = 0; i < s.length(); ++i)
    if (s.charAt(i) <= u' ') return true;
  return false;
}

}  // namespace

// ---- the process-wide manager ----

ZTResult ZTProcessManager::init() {
  std::lock_guard lock(instanceLock());
  if (instance()) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s: already initialized", u"ZTProcessManager::init()");
    return ZTError::eNoError;
  }
  instance() = std::make_shared<ZTWinNtProcessManager>();
  ZTRuntimeInit::cleanupCallbacks().push_back([]() -> ZTResult {
    std::shared_ptr<ZTProcessManager> released;
    std::lock_guard guard(instanceLock());
    released.swap(instance());
    return released ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNotInitialized);
  });
  return ZTError::eNoError;
}

std::shared_ptr<ZTProcessManager> ZTProcessManager::getInstance() {
  std::lock_guard lock(instanceLock());
  return instance();
}

ZTResult ZTProcessManager::parseCommandLine(const ZTString& text, ZTString& program, ZTStringList& args) {
  ZTStringList pieces;
  ZTString piece;
  bool quoted = false;
  for (int32_t i = 0; i < text.length(); ++i) {
    const char16_t c = text.charAt(i);
    if (c == u'"') quoted = !quoted;
    if (!quoted && c <= u' ') {
      if (!piece.empty()) pieces.push_back(piece);
      piece.clear();
      continue;
    }
    piece.append(&c, 1);
  }
  if (!piece.empty()) pieces.push_back(piece);
  if (pieces.empty()) return ztErrorAt(ZTError::eBadFormat, ZT_HERE);
  program = pieces[0];
  program.trim(u"\"");
  args.assign(pieces.begin() + 1, pieces.end());
  return ZTError::eNoError;
}

// ---- ZTWinNtProcessManager ----

ZTWinNtProcessManager::ZTWinNtProcessManager() : ownProcessId_(pal::currentProcessId()), ownSessionId_(kUnknownSession) {
  uint32_t session = kUnknownSession;
  if (!ZTWindowsSecurity::processIdToSessionId(ownProcessId_, &session).isError()) ownSessionId_ = session;
}

ZTResult ZTWinNtProcessManager::getEnvironment(std::shared_ptr<ZTProcessEnvironment>& environment) {
  auto env = std::make_shared<ZTProcessEnvironment>();
  for (const auto& line : pal::environmentStrings()) {
    if (!line.empty() && line[0] == u'=') continue;
    ZTResult r = env->add(line.c_str());
    if (r.isError()) return r;
  }
  environment = std::move(env);
  return ZTError::eNoError;
}

ZTResult ZTWinNtProcessManager::launch(const ZTString& commandLine) {
  ZTProcessPtr process;
  return launch(process, commandLine);
}

ZTResult ZTWinNtProcessManager::launch(const ZTString& program, const ZTStringList* args,
                                       const ZTStringList* environment, const ZTStartupRecord* record) {
  ZTProcessPtr process;
  return launch(process, program, args, environment, record, false);
}

ZTResult ZTWinNtProcessManager::launch(ZTProcessPtr& process, const ZTString& commandLine) {
  ZTString program;
  ZTStringList args;
  ZTResult r = parseCommandLine(commandLine, program, args);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return launch(process, program, &args, nullptr, nullptr, false);
}

ZTResult ZTWinNtProcessManager::launch(ZTProcessPtr& process, const ZTString& program, const ZTStringList* args,
                                       const ZTStringList* environment, const ZTStartupRecord* record,
                                       bool suspended) {
  PlainLauncher launcher;
  return launchWith(process, launcher, program, args, environment, record, suspended, true);
}

ZTResult ZTWinNtProcessManager::openProcess(uint32_t processId, ZTProcessPtr& process) {
  const pal::Handle handle = pal::openProcess(static_cast<int32_t>(processId));
  if (!handle) return win32Error(u"OpenProcess");
  process = std::make_shared<ZTWinProcess>(shared_from_this(), processId, handle, false);
  return ZTError::eNoError;
}

ZTResult ZTWinNtProcessManager::getCurrentProcess(ZTProcessPtr& process) {
  std::lock_guard lock(currentProcessLock());
  if (auto cached = currentProcess_.lock()) {
    process = std::move(cached);
    return ZTError::eNoError;
  }
  ZTProcessPtr created;
  ZTResult r = createCurrentProcess(created);
  if (r.isError() || !created) return ZTError::eNullPointer;
  currentProcess_ = created;
  process = std::move(created);
  return ZTError::eNoError;
}

ZTResult ZTWinNtProcessManager::waitForProcess(uint32_t processId, int32_t ms) {
  const pal::Handle handle = pal::openProcess(static_cast<int32_t>(processId));
  if (!handle) {
    if (pal::lastError() == pal::win32::ERROR_INVALID_PARAMETER_) return ZTError::eNotFound;
    return win32Error(u"OpenProcess");
  }
  ZTResult r = ztWaitForProcessHandle(handle, ms);
  pal::closeHandle(handle);
  return r;
}

ZTResult ZTWinNtProcessManager::terminateProcess(uint32_t processId, uint32_t exitCode) {
  const pal::Handle handle = pal::openProcess(static_cast<int32_t>(processId));
  if (!handle) return win32Error(u"OpenProcess");
  ZTResult r = ZTError::eNoError;
  if (!pal::terminateProcess(handle, exitCode))
    r = win32Error(u"TerminateProcess");
  else
    r = ztWaitForProcessHandle(handle, -1);
  pal::closeHandle(handle);
  return r;
}

ZTResult ZTWinNtProcessManager::killProcess(uint32_t processId) { return terminateProcess(processId, 0xFFFFFFFFu); }

ZTResult ZTWinNtProcessManager::findProcesses(const ZTString& name, bool sameSessionOnly, std::vector<uint32_t>& ids) {
  struct Collect : ZTProcessFinder::ICallback {
    const ZTString& wanted;
    uint32_t own;
    std::vector<uint32_t>& ids;
    Collect(const ZTString& w, uint32_t o, std::vector<uint32_t>& i) : wanted(w), own(o), ids(i) {}
    ZTResult onProcess(const char16_t* image, const char16_t*, uint32_t pid) override {
      if (pid != own && ZTProcess::imageNameMatches(wanted, image)) ids.push_back(pid);
      return ZTError::eNoError;
    }
  } collect(name, ownProcessId_, ids);
  const size_t before = ids.size();
  ZTProcessFinder::find(&collect, sameSessionOnly);
  return ids.size() > before ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNotFound);
}

ZTResult ZTWinNtProcessManager::findProcess(const ZTString& name, bool sameSessionOnly, uint32_t& processId) {
  std::vector<uint32_t> ids;
  ZTResult r = findProcesses(name, sameSessionOnly, ids);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (ids.size() > 1) return ZTError::eTooMany;
  processId = ids[0];
  return ZTError::eNoError;
}

ZTResult ZTWinNtProcessManager::isInCurrentSession(uint32_t processId) {
  uint32_t session = 0;
  ZTResult r = getSessionId(processId, session);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return session == ownSessionId_ ? ZTStatus::eYes : ZTStatus::eNo;
}

ZTResult ZTWinNtProcessManager::isLocalSystem() { return ZTProcess::isLocalSystem(); }

ZTResult ZTWinNtProcessManager::isAdministrator() { return ZTProcess::isAdministrator(); }

ZTResult ZTWinNtProcessManager::launchAsLoggedOnUser(ZTProcessPtr& process, const ZTString& program,
                                                     const ZTStringList* args, const ZTStringList* environment,
                                                     const ZTStartupRecord* record, bool suspended,
                                                     bool inheritHandles) {
  if (isLocalSystem().getCode() == ZTStatus::eYes) {
    LoggedOnUserLauncher launcher;
    return launchWith(process, launcher, program, args, environment, record, suspended, inheritHandles);
  }
  PlainLauncher launcher;
  return launchWith(process, launcher, program, args, environment, record, suspended, inheritHandles);
}

ZTResult ZTWinNtProcessManager::launchInSession(ZTProcessPtr& process, uint32_t sessionId, bool asUser,
                                                const ZTString& program, const ZTStringList* args,
                                                const ZTStringList* environment, const ZTStartupRecord* record,
                                                bool suspended) {
  uint32_t own = 0;
  ZTResult r = getSessionId(ownProcessId_, own);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (sessionId == own) {
    if (asUser) {
      LoggedOnUserLauncher launcher;
      return launchWith(process, launcher, program, args, environment, record, suspended, false);
    }
    PlainLauncher launcher;
    return launchWith(process, launcher, program, args, environment, record, suspended, false);
  }
  if (isLocalSystem().getCode() != ZTStatus::eYes)
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr,
          u"trying to launch process in another session from a non-system account.");
  SessionLauncher launcher(sessionId, asUser);
  return launchWith(process, launcher, program, args, environment, record, suspended, false);
}

ZTResult ZTWinNtProcessManager::getDebugger(const ZTString& program, ZTString& debugger, ZTStringList& debuggerArgs) {
  if (program.empty()) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  ZTClearEntry runtime(kRuntimeKey, 0, 0);
  ZTResult r = runtime.subKeyExists(kDebuggerKey);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (r.getCode() != ZTStatus::eYes) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  ZTString folder = ZTFileSpec::getPart(ZTFileSpec::eRootAndDirectories, program);
  folder.trimRight(u"\\");
  folder.replaceAll(u"\\", u"|");
  const ZTString name = ZTFileSpec::getPart(ZTFileSpec::eFileName, program);
  ZTString sub;
  sub.format(u"%s/%s", kDebuggerKey, folder.c_str());
  std::unique_ptr<ZTRegistryEntry> entry(runtime.createSubEntry(sub));
  if (!entry) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  ZTRegMultiString value;
  r = entry->readMultiString(name, value, ZTRegMultiString());
  if (!r.isError() && entry->valueExists(name).getCode() == ZTStatus::eYes) {
    if (value.empty() || value.at(0).empty()) return ZTError::eNotFound;
    debugger = value.at(0);
    debuggerArgs.assign(value.begin() + 1, value.end());
    return ZTError::eNoError;
  }
  if (r.isError() && r.getCode() != ZTError::eNotFound) return r;
  entry->writeMultiString(name, ZTRegMultiString());
  return ZTError::eNotFound;
}

ZTResult ZTWinNtProcessManager::makeCommandLine(const ZTString& program, const ZTStringList& args, ZTString& out) {
  ZTString text;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) text += u" ";
    text += args[i];
  }
  return makeCommandLine(program, text, out);
}

ZTResult ZTWinNtProcessManager::makeCommandLine(const ZTString& program, const ZTString& argText, ZTString& out) {
  if (hasLowCharacter(program)) return out.format(u"\"%s\" %s", program.c_str(), argText.c_str());
  return out.format(u"%s %s", program.c_str(), argText.c_str());
}

ZTResult ZTWinNtProcessManager::findExecutable(const ZTString& fileName, ZTString& path, bool searchPath,
                                               bool searchCurrentDirectory) {
  ZTStringList folders;
  if (searchPath) {
    std::shared_ptr<ZTProcessEnvironment> env;
    ZTResult r = getEnvironment(env);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    ZTString value;
    if (env->get(u"PATH", value).isError()) env->get(u"Path", value);
    // PATH holds POSIX folders here, separated by ":"; each is searched in its Windows form.
    const std::string text = pal::utf16ToUtf8(value.c_str());
    size_t start = 0;
    while (start <= text.size()) {
      const size_t end = std::min(text.find(':', start), text.size());
      std::u16string windows;
      if (end > start && pal::unmapPath(text.substr(start, end - start), windows)) folders.emplace_back(windows.c_str());
      start = end + 1;
    }
  }
  if (searchCurrentDirectory) {
    ZTString current;
    ZTResult r = ZTDirectory::getCurrentDirectory(current);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    folders.push_back(current);
  }
  for (const ZTString& folder : folders) {
    if (folder.empty()) continue;
    ZTString candidate(folder);
    ZTFileSpec::addTrailingBackslash(candidate);
    candidate += fileName;
    if (ZTFile::exists(candidate).getCode() == ZTStatus::eYes) {
      path = candidate;
      return ZTError::eNoError;
    }
  }
  return ZTError::eNotFound;
}

ZTResult ZTWinNtProcessManager::countThreads(uint32_t processId, uint32_t& count) {
  if (!pal::processThreadCount(static_cast<int32_t>(processId), count))
    return ztResultAt(win32Error(u"CreateToolhelp32Snapshot"), ZT_HERE);
  return ZTError::eNoError;
}

ZTResult ZTWinNtProcessManager::countThreads(uint32_t& count) {
  ZTResult r = countThreads(ownProcessId_, count);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTWinNtProcessManager::createCurrentProcess(ZTProcessPtr& process) {
  process = std::make_shared<ZTCurrentProcess>(shared_from_this());
  return ZTError::eNoError;
}

ZTResult ZTWinNtProcessManager::getSessionId(uint32_t processId, uint32_t& sessionId) {
  return ZTWindowsSecurity::processIdToSessionId(processId, &sessionId);
}

namespace {

bool handleToken(pal::Handle process, pal::Token& token) {
  int32_t pid = 0;
  return pal::processIdOf(process, pid) && pal::processToken(pid, token);
}

}  // namespace

ZTResult ZTWinNtProcessManager::isLocalSystem(pal::Handle process) {
  pal::Token token;
  if (!handleToken(process, token)) return ztResultAt(win32Error(u"OpenProcessToken"), ZT_HERE);
  return ZTWindowsSecurity::isLocalSystemToken(token);
}

ZTResult ZTWinNtProcessManager::isAdministrator(pal::Handle process) {
  pal::Token token;
  if (!handleToken(process, token)) return ztResultAt(win32Error(u"OpenProcessToken"), ZT_HERE);
  return ZTWindowsSecurity::isEnabledAdministrator(&token);
}

ZTResult ZTWinNtProcessManager::makeEnvironmentBlock(const ZTStringList& entries, std::u16string& block) {
  std::u16string made;
  for (const ZTString& e : entries) {
    made.append(e.c_str(), static_cast<size_t>(e.length()));
    made += u'\0';
  }
  made += u'\0';
  block = std::move(made);
  return ZTError::eNoError;
}

ZTResult ZTWinNtProcessManager::launchWith(ZTProcessPtr& process, ZTProcessLauncher& launcher, const ZTString& program,
                                           const ZTStringList* args, const ZTStringList* environment,
                                           const ZTStartupRecord* record, bool suspended, bool inheritHandles) {
  ZTString p(program);
  p.trim(u"\"");
  ZTLaunchRequest request;
  ZTString debugger;
  ZTStringList debuggerArgs;
  if (!getDebugger(p, debugger, debuggerArgs).isError()) {
    request.applicationName = debugger;
    request.commandLine.format(u"\"%s\"", debugger.c_str());
    for (const ZTString& a : debuggerArgs) {
      request.commandLine += u" ";
      request.commandLine += a;
    }
    // Quoted when it holds a blank, so the debugger receives the whole path as one argument.
    request.commandLine += u" ";
    if (hasLowCharacter(p)) {
      request.commandLine += u"\"";
      request.commandLine += p;
      request.commandLine += u"\"";
    } else {
      request.commandLine += p;
    }
  } else {
    request.applicationName = p;
    request.commandLine.format(u"\"%s\"", p.c_str());
  }
  if (args)
    for (const ZTString& a : *args) {
      request.commandLine += u" ";
      request.commandLine += a;
    }
  std::u16string block;
  if (environment) {
    ZTResult r = makeEnvironmentBlock(*environment, block);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    request.environmentBlock = &block;
    request.flags |= ZTCreationFlags::eUnicodeEnvironment;
  }
  if (record) {
    request.startup = record->info;
    request.flags |= record->extraFlags;
  }
  if (suspended) request.flags |= ZTCreationFlags::eSuspended;
  request.inheritHandles = inheritHandles;
  ZTResult r = launcher.launch(request);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  auto made = std::make_shared<ZTWinProcess>(shared_from_this(), request.processId, request.process,
                                             (request.flags & ZTCreationFlags::eSuspended) != 0);
  if (made->status().isError()) return made->status();
  process = std::move(made);
  return ZTError::eNoError;
}

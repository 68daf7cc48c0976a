#include "runtime/processes/ZTProcess.h"

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "pal/exception/PalException.h"
#include "pal/base/PalLastError.h"
#include "pal/process/PalProcess.h"
#include "pal/process/PalProcessInfo.h"
#include "pal/security/PalSecurity.h"
#include "pal/files/PalFiles.h"
#include "pal/text/PalText.h"
#include "pal/wait/PalWait.h"
#include "runtime/registry/ZTClearEntry.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/files/ZTFileSpec.h"
#include "runtime/core/ZTLog.h"
#include "runtime/processes/ZTWindowsSecurity.h"

namespace {

constexpr const char16_t* kRuntimeKey = u"Software/Orvane/ZtRT";
constexpr const char16_t* kDebuggerKey = u"Debugger";
constexpr uint32_t kUnknownSession = 0xFFFFFFFFu;
constexpr const char16_t* kDefaultDesktop = u"WinSta0\\Default";

std::atomic<uint32_t> gOwnSession{kUnknownSession};

ZTResult win32Error(const char16_t* method) {
  return ztResultFromWin32(method, static_cast<int32_t>(pal::lastError()));
}

ZTResult ownSession(uint32_t& session) {
  session = gOwnSession.load();
  if (session != kUnknownSession) return ZTError::eNoError;
  ZTResult r = ZTWindowsSecurity::processIdToSessionId(pal::currentProcessId(), &session);
  if (r.isError()) return r;
  gOwnSession.store(session);
  return ZTError::eNoError;
}

// Starts one child; fills or closes what pi would receive.
bool start(const ZTString& commandLine, const pal::Credentials* user,
           const std::optional<std::vector<std::u16string>>& environment, bool newGroup, ZTProcessInformation* pi,
           const ZTStartupInfo* si, const char16_t* failureText) {
  pal::ProcessStart s;
  s.commandLine = commandLine.c_str();
  s.environment = environment;
  s.newProcessGroup = newGroup;
  if (user) s.user = *user;
  if (si)
    for (int i = 0; i < 3; ++i) s.standardFds[i] = si->standardFds[i];
  pal::Handle process;
  uint32_t pid = 0;
  if (!pal::createProcess(s, process, pid)) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, failureText, static_cast<int32_t>(pal::lastError()));
    return false;
  }
  if (pi) {
    pi->process = process;
    pi->processId = pid;
  } else {
    pal::closeHandle(process);
  }
  return true;
}

// The command line with the debugger hook applied.
ZTString withDebugger(const ZTString& commandLine) {
  ZTString debugger;
  if (!ZTProcess::getDebugger(commandLine, debugger) || debugger.empty()) return commandLine;
  ZTString line(debugger);
  line += u" ";
  line += commandLine;
  return line;
}

}  // namespace

ZTResult ZTProcess::getExecutablePath(ZTString& path) {
  const std::string& exe = pal::executablePath();
  std::u16string windows;
  if (exe.empty()) {
    pal::setLastError(pal::win32::ERROR_FILE_NOT_FOUND_);
    return ztResultAt(win32Error(u"GetModuleFileName()"), ZT_HERE);
  }
  if (!pal::unmapPath(exe, windows)) windows = pal::utf8ToUtf16(exe);
  path = windows.c_str();
  return ZTError::eNoError;
}

ZTResult ZTProcess::isLocalSystem() {
  pal::Token token;
  if (!pal::currentProcessToken(token)) return ztResultAt(win32Error(u"OpenProcessToken"), ZT_HERE);
  return ZTWindowsSecurity::isLocalSystemToken(token);
}

ZTResult ZTProcess::isAdministrator() {
  pal::Token token;
  if (!pal::currentProcessToken(token)) return ztResultAt(win32Error(u"OpenProcessToken"), ZT_HERE);
  return ZTWindowsSecurity::isEnabledAdministrator(&token);
}

ZTResult ZTProcess::isInCurrentSession(uint32_t processId, bool& same) {
  uint32_t mine = 0, theirs = 0;
  ZTResult r = ownSession(mine);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = ZTWindowsSecurity::processIdToSessionId(processId, &theirs);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  same = mine == theirs;
  return ZTError::eNoError;
}

bool ZTProcess::imageNameMatches(const ZTString& wanted, const char16_t* imageName) {
  if (imageName == nullptr) return false;
  if (wanted.compareNoCase(imageName).getCode() == ZTStatus::eEqualTo) return true;
  const ZTString bare = executableName(wanted);
  return bare.length() != wanted.length() && bare.compareNoCase(imageName).getCode() == ZTStatus::eEqualTo;
}

ZTString ZTProcess::executableName(const ZTString& name) {
  if (name.length() <= 4 || name.right(4).compareNoCase(u".exe").getCode() != ZTStatus::eEqualTo) return name;
  return name.left(name.length() - 4);
}

bool ZTProcess::executableFolder(ZTString& folder) {
  ZTString own;
  if (getExecutablePath(own).isError()) return false;
  // A path outside the mapped drives stays in its POSIX form.
  const int32_t cut = own.findLastOneOf(u"\\/");
  if (cut < 0) return false;
  folder = own.left(cut + 1);
  return true;
}

bool ZTProcess::siblingExecutable(const ZTString& name, ZTString& path) {
  if (!executableFolder(path)) return false;
  path.append(executableName(name));
  return true;
}

ZTResult ZTProcess::findProcessByName(const ZTString& name, bool sameSessionOnly, uint32_t& processId) {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"ZTProcess::findProcessByName(%s)", name.c_str());
  struct Match : ZTProcessFinder::ICallback {
    const ZTString& wanted;
    std::optional<uint32_t> found;
    explicit Match(const ZTString& w) : wanted(w) {}
    ZTResult onProcess(const char16_t* image, const char16_t*, uint32_t pid) override {
      if (pid == pal::currentProcessId() || !imageNameMatches(wanted, image)) return ZTError::eNoError;
      found = pid;
      return ZTError::eEnd;
    }
  } match(name);
  ZTProcessFinder::find(&match, sameSessionOnly);
  if (!match.found) return ZTError::eNotFound;
  processId = *match.found;
  return ZTError::eNoError;
}

bool ZTProcess::getDebugger(const ZTString& commandLine, ZTString& debugger) {
  const int32_t open = commandLine.find(u"\"");
  if (open < 0) return false;
  const int32_t close = commandLine.find(u"\"", open + 1);
  if (close < 0) return false;
  const ZTString path = commandLine.substr(open + 1, close - open - 1);
  if (path.empty()) {
    ztAssertFailed(ztMakeLocation(__func__, u"" __FILE__, __LINE__).c_str());
    return false;
  }
  ZTString folder = ZTFileSpec::getPart(ZTFileSpec::eRootAndDirectories, path);
  folder.replaceAll(u"\\", u"|");
  folder.trimRight(u"|");
  const ZTString file = ZTFileSpec::getPart(ZTFileSpec::eFileName, path);
  ZTString key(kRuntimeKey);
  key += u"/";
  key += kDebuggerKey;
  key += u"/";
  key += folder;
  ZTClearEntry hook(key, 0, 0);
  ZTString value;
  if (!hook.readString(file, value, u"").isError() && hook.valueExists(file).getCode() == ZTStatus::eYes) {
    ZTResult r = value.replaceAll(u"|", u"\\");
    debugger = value;
    return !r.isError();
  }
  ZTClearEntry runtime(kRuntimeKey, 0, 0);
  if (runtime.subKeyExists(kDebuggerKey).getCode() == ZTStatus::eYes &&
      hook.valueExists(file).getCode() != ZTStatus::eYes)
    hook.writeString(file, u"");
  return false;
}

bool ZTProcess::createProcess(const ZTString& commandLine, ZTProcessInformation* pi, ZTStartupInfo* si) {
  if (commandLine.empty()) {
    ztAssertFailed(u"%s", ztMakeLocation(__func__, u"" __FILE__, __LINE__).c_str(), u"valid command line param");
    return false;
  }
  return start(withDebugger(commandLine), nullptr, std::nullopt, true, pi, si, u"CreateProcess() failed, lastErr = %d");
}

bool ZTProcess::launchProcessAsUser(const ZTString& commandLine, ZTProcessInformation* pi, ZTStartupInfo* si) {
  if (isLocalSystem().getCode() != ZTStatus::eYes) return createProcess(commandLine, pi, si);
  if (commandLine.empty()) {
    ztAssertFailed(u"%s", ztMakeLocation(__func__, u"" __FILE__, __LINE__).c_str(), u"bad command line param");
    return false;
  }
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s", u"ZTProcess::launchProcessAsUser()");
  ZTStartupInfo local;
  if (si == nullptr) si = &local;
  if (si->desktop.empty()) si->desktop = kDefaultDesktop;
  pal::Token token;
  if (ZTWindowsSecurity::getLoggedOnUserToken_ThisWTSSession(false, false, &token).isError()) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s - ZTWindowsSecurity::getLoggedOnUserToken_ThisWTSSession() failed",
          u"ZTProcess::launchProcessAsUser()");
    return false;
  }
  std::vector<std::u16string> env;
  if (!pal::userEnvironment(token, env)) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"CreateEnvironmentBlock() failed, lastErr = %d",
          static_cast<int32_t>(pal::lastError()));
    return false;
  }
  const pal::Credentials user = token.credentials();
  return start(withDebugger(commandLine), &user, env, false, pi, si, u"CreateProcessAsUser() failed, lastErr = %d");
}

bool ZTProcess::launchProcessInSession(const char16_t* commandLine, int32_t sessionId, bool asUser,
                                       ZTProcessInformation* pi) {
  const bool system = isLocalSystem().getCode() == ZTStatus::eYes;
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"[WTS]: launchProcess. SessionID = [%d], context=[%s]", sessionId,
        system ? u"SYSTEM" : u"User");
  if (sessionId == -1) {
    ztAssertFailed(ztMakeLocation(__func__, u"" __FILE__, __LINE__).c_str());
    pal::raiseException(ztex::kProgrammingError, pal::kExceptionNoncontinuable, 0, nullptr);
    return false;
  }
  uint32_t mine = 0;
  if (ownSession(mine).isError()) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s - processIdToSessionId(%d) failed",
          u"ZTProcess::launchProcessInSession()", static_cast<int32_t>(pal::currentProcessId()));
    return false;
  }
  const ZTString line(commandLine ? commandLine : u"");
  if (static_cast<uint32_t>(sessionId) == mine) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"WTS::launchProcess delegating to ZTProcess");
    return asUser ? launchProcessAsUser(line, pi, nullptr) : createProcess(line, pi, nullptr);
  }
  if (!system)
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"Trying to launch process in another session from a none-system account.");
  std::optional<std::vector<std::u16string>> env;
  pal::Token token;
  if (asUser) {
    if (ZTWindowsSecurity::querySessionUserToken(static_cast<uint32_t>(sessionId), &token).isError()) {
      ztLog(ZTLogLevel::eError, nullptr, nullptr, u"WTS::getSessionUserToken() failed");
      return false;
    }
    std::vector<std::u16string> block;
    if (pal::userEnvironment(token, block))
      env = std::move(block);
    else
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"Creation of user environment block failed [%d]",
            static_cast<int32_t>(pal::lastError()));
  } else {
    // The caller's own identity, moved to the other session: the session lives in the token only.
    if (!pal::currentProcessToken(token)) {
      ztLog(ZTLogLevel::eError, nullptr, nullptr, u"WTS - ::OpenProcessToken() failed [%d]",
            static_cast<int32_t>(pal::lastError()));
      return false;
    }
    token.sessionId = static_cast<uint32_t>(sessionId);
  }
  const pal::Credentials user = token.credentials();
  pal::ProcessStart s;
  s.commandLine = line.c_str();
  s.environment = env;
  s.user = user;
  pal::Handle process;
  uint32_t pid = 0;
  if (!pal::createProcess(s, process, pid)) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"::CreateProcessAsUser() failed [%d]",
          static_cast<int32_t>(pal::lastError()));
    return false;
  }
  if (pi) {
    pi->process = process;
    pi->processId = pid;
  } else {
    pal::closeHandle(process);
  }
  return true;
}

bool ZTProcess::killProcess(uint32_t processId, uint32_t exitCode) {
  pal::Token token;
  int32_t fromProcess = 1;
  ZTTokenPrivileges previous;
  const bool haveToken = !ZTWindowsSecurity::openEffectiveToken(&token, &fromProcess).isError();
  const bool enabled = haveToken && !ZTWindowsSecurity::enablePrivilege(u"SeDebugPrivilege", token, &previous).isError();
  bool ended = false;
  const pal::Handle process = pal::openProcess(static_cast<int32_t>(processId));
  if (process) {
    if (pal::terminateProcess(process, exitCode)) {
      pal::waitOne(process, pal::win32::INFINITE_);
      ended = true;
    }
    pal::closeHandle(process);
  }
  if (enabled && fromProcess == 0) ZTWindowsSecurity::restorePrivileges(token, &previous);
  return ended;
}

bool ZTProcess::waitForProcess(uint32_t processId, int32_t ms, bool& stillRunning) {
  stillRunning = false;
  const pal::Handle process = pal::openProcess(static_cast<int32_t>(processId));
  if (!process) return false;
  const uint32_t r = pal::waitOne(process, ms < 0 ? pal::win32::INFINITE_ : static_cast<uint32_t>(ms));
  pal::closeHandle(process);
  stillRunning = r == pal::win32::WAIT_TIMEOUT_;
  return r == pal::win32::WAIT_OBJECT_0_;
}

// ---- the finder ----

ZTResult ZTProcessFinder::find(ICallback* callback, bool sameSessionOnly) {
  if (callback == nullptr) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::vector<pal::ProcessEntry> processes;
  if (!pal::listProcesses(processes)) return ztResultAt(win32Error(u"EnumProcesses"), ZT_HERE);
  uint32_t mine = 0;
  ZTResult overall;
  const auto addProblem = [&](const char16_t* method, uint32_t error, int32_t pid) {
    const ZTResult problem = ztResultFromWin32(method, static_cast<int32_t>(error));
    overall.setCode(ZTError::eSomeError);
    overall.appendMessage(u"%s(PID=%d)", problem.getMessage(), pid);
  };
  if (sameSessionOnly) {
    ZTResult r = ownSession(mine);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  for (const auto& p : processes) {
    if (p.error != 0) {
      addProblem(u"OpenProcess", p.error, p.pid);
      continue;
    }
    if (sameSessionOnly) {
      uint32_t session = 0;
      if (!pal::sessionProvider()->sessionOfProcess(p.pid, session)) {
        // Gone since the list was read: nothing to report.
        if (pal::lastError() != pal::win32::ERROR_INVALID_PARAMETER_)
          addProblem(u"ProcessIdToSessionId", pal::lastError(), p.pid);
        continue;
      }
      if (session != mine) continue;
    }
    if (callback->onProcess(p.name.c_str(), p.path.c_str(), static_cast<uint32_t>(p.pid)).getCode() == ZTError::eEnd)
      break;
  }
  return overall.isError() ? overall : ZTResult(ZTError::eNoError);
}

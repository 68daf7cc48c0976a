#include "combined/mains/MediumMain.h"

#include <string>
#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/process/PalElevatedStart.h"
#include "pal/process/PalProcess.h"
#include "pal/process/PalProcessInfo.h"
#include "pal/wait/PalWait.h"
#include "processes/plugins/ProcessCommandLine.h"
#include "runtime/core/ZTLog.h"
#include "runtime/files/ZTFileSpec.h"
#include "runtime/platform/ZTPlatform.h"
#include "runtime/processes/ZTProcess.h"
#include "runtime/processes/ZTWindowsSecurity.h"
#include "runtime/sync/ZTMutex.h"
#include "runtime/threads/ZTThread.h"

namespace {

constexpr const char16_t* kMutexNameKey = u"&FdCustomerSyncMutexName=";
constexpr const char16_t* kHighExecutable = u"tvq_user_high_customer";

// Runs the elevated start; the process handle it got is closed with the thread object.
class CElevationThread : public ZTThread {
 public:
  using Start = std::function<ZTResult(const ZTString&, pal::Handle&)>;

  CElevationThread(Start start, const ZTString& parameters)
      : ZTThread(u"Elevation", ZTComMode::eMultiThreaded), start_(std::move(start)), parameters_(parameters) {
    _setResult(ZTError::eSomeError);
  }
  // A start still waiting for the prompt is ended here rather than by the base, which would
  // report it as a fault.
  ~CElevationThread() override {
    if (getState() == ZTThreadState::eRunning) terminate(nullptr, kZTThreadExitTerminated);
    if (process_) pal::closeHandle(process_);
  }

  ZTResult run() override { return start_(parameters_, process_); }
  // Valid once the thread ended with success.
  pal::Handle process() const { return process_; }

 private:
  Start start_;
  const ZTString parameters_;
  pal::Handle process_;
};

bool take(ZTMutex& mutex) {
  const ZTResultCode got = mutex.tryLock();
  return got == ZTStatus::eYes || got == ZTThreadError::eWaitAbandoned;
}

int runHere(const MediumHandOver& steps, ZTMutex& mutex) {
  const int code = steps.runBody();
  mutex.unlock();
  return code;
}

// The high process runs: it is given until it ends, or the session does, to settle.
void awaitHighProcess(const MediumHandOver& steps, ZTEvent& logoff, pal::Handle process) {
  std::vector<pal::Handle> handles{logoff.handle()};
  if (process) handles.push_back(process);
  pal::waitAny(handles, static_cast<uint32_t>(steps.highProcessWaitMs));
}

int handOver(const MediumHandOver& steps, ZTEvent& logoff, const ZTString& parameters, uint32_t processId) {
  const ZTString name = handOverMutexName(processId);
  ZTMutex mutex(name.c_str(), ZTSyncScope::eGlobal);
  if (!mutex.handle()) {
    // Without the mutex nobody could tell whether the high process took over.
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"No hand-over mutex %s: the work is done here", name.c_str());
    return steps.runBody();
  }
  CElevationThread elevation(steps.startElevated, withHandOverMutexName(parameters, name));
  const ZTResult started = elevation.start();
  if (started.isError()) started.logError(u"Starting the elevation failed");
  ZTSync* objects[2] = {&logoff, &elevation};
  for (int32_t timeOuts = 0; !started.isError();) {
    int32_t index = -1;
    const ZTResult waited = ZTSync::waitForObjects(objects, 2, steps.elevationWaitMs, false, &index);
    if (waited.getCode() == ZTError::eTimeout) {
      if (take(mutex)) return runHere(steps, mutex);
      if (++timeOuts < 2) continue;
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"The high process neither came nor freed the hand-over mutex");
      steps.stopLogoffMonitor();
      return static_cast<int>(ZTError::eUnexpected);
    }
    if (waited.isError()) {
      waited.logError(u"Waiting for the elevation failed");
      break;
    }
    if (index == 0) {
      steps.stopLogoffMonitor();
      return static_cast<int>(ZTError::eNoError);
    }
    const ZTResult elevated = elevation.getResult();
    if (!elevated.isError()) {
      awaitHighProcess(steps, logoff, elevation.process());
      steps.stopLogoffMonitor();
      return static_cast<int>(ZTError::eNoError);
    }
    elevated.logWarning(u"The elevation was declined or failed");
    break;
  }
  if (take(mutex)) return runHere(steps, mutex);
  steps.stopLogoffMonitor();
  return static_cast<int>(ZTError::eUnexpected);
}

}  // namespace

bool isInstalledCustomerFolder(const ZTString& executablePath) {
  const ZTString folder = ZTFileSpec::getPart(ZTFileSpec::eRootAndDirectories, executablePath);
  return folder.contains(u"Tessaly Ondrel") == ZTStatus::eYes && folder.contains(u"Customer") == ZTStatus::eYes;
}

bool isInstalledCustomerFolder() {
  ZTString path;
  if (ZTProcess::getExecutablePath(path).isError()) return false;
  return isInstalledCustomerFolder(path);
}

bool shouldElevate(const ZTString& runningAsService, const pal::Token& token) {
  if (runningAsService.compareNoCase(u"YES").getCode() != ZTStatus::eEqualTo) return false;
  return ZTWindowsSecurity::needsElevation(&token).getCode() == ZTStatus::eYes;
}

bool shouldElevate() {
  if (!ZTPlatform::isWindowsVista(true)) return false;
  pal::Token token;
  if (!pal::currentProcessToken(token)) return false;
  return shouldElevate(processParameter(u"RunningAsService"), token);
}

ZTString handOverMutexName(uint32_t processId) { return u"FdCustomerProcessSync" + ZTString(processId, 10); }

ZTString withHandOverMutexName(const ZTString& parameters, const ZTString& mutexName) {
  ZTString line(parameters);
  const ZTString extra = kMutexNameKey + mutexName;
  if (line.endsWith(u"\"") == ZTStatus::eYes)
    line.insert(line.length() - 1, extra);
  else
    line += extra;
  return line;
}

ZTString ownParameterText() {
  const auto& arguments = pal::commandLineArguments();
  std::u16string text;
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (i > 1) text += u' ';
    text += pal::quoteArgument(arguments[i]);
  }
  return ZTString(text.c_str());
}

ZTResult startHighProcessElevated(const ZTString& parameters, pal::Handle& process) {
  ZTString program;
  if (!ZTProcess::siblingExecutable(kHighExecutable, program)) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  const std::u16string line = pal::buildCommandLine({program.c_str()}) + u" " + parameters.c_str();
  uint32_t processId = 0;
  if (!pal::startElevated(pal::splitCommandLine(line), process, processId))
    return ztResultAt(ztResultFromWin32(u"ShellExecuteEx", static_cast<int32_t>(pal::lastError())), ZT_HERE);
  return ZTError::eNoError;
}

int runMediumHandOver(const MediumHandOver& steps, ZTEvent& logoff, const ZTString& parameters, uint32_t processId) {
  if (!steps.mayElevate()) return steps.runBody();
  return handOver(steps, logoff, parameters, processId);
}

#include "processes/providers/IpcProviderCA.h"

#include <string>

#include "pal/objcall/PalComApartment.h"
#include "pal/objcall/PalObjectCall.h"
#include "pal/process/PalProcess.h"
#include "pal/wait/PalWait.h"
#include "processes/adapters/PluginIpcInterfaces.h"
#include "processes/launch/CIpcPluginHost.h"
#include "processes/manager/IPluginManager.h"
#include "processes/plugins/CPluginApplication.h"
#include "processes/plugins/ProcessCommandLine.h"
#include "runtime/files/ZTFile.h"
#include "runtime/platform/ZTQueryString.h"
#include "runtime/processes/ZTProcess.h"
#include "runtime/sync/ZTEvent.h"

namespace {

constexpr const char16_t* kExecuteFileKey = u"ExecuteFile";
constexpr const char16_t* kCleanExitEventName = u"COMM_AGENT_EXIT_OK";

bool sameNoCase(const ZTString& a, const ZTString& b) { return a.compareNoCase(b).getCode() == ZTStatus::eEqualTo; }

// The parameters of a raw command line: after a leading quoted part (false without its closing
// quote) and the blanks behind it, without the quotes around the rest.
bool executeFileParameters(const ZTString& commandLine, ZTString& rest) {
  int32_t at = 0;
  if (commandLine.length() > 0 && commandLine.charAt(0) == u'"') {
    const int32_t close = commandLine.find(u"\"", 1);
    if (close < 0) return false;
    at = close + 1;
  }
  while (at < commandLine.length() && (commandLine.charAt(at) == u' ' || commandLine.charAt(at) == u'\t')) ++at;
  rest = commandLine.substr(at);
  rest.trim(u"\"");
  return true;
}

// The file when it is an executable in the running executable's own folder.
bool ownExecutable(const ZTString& file, ZTString& path) {
  ZTString ownFolder;
  if (!ZTProcess::executableFolder(ownFolder)) return false;
  const int32_t cut = file.findLastOneOf(u"\\/");
  const ZTString folder = cut < 0 ? ZTString() : file.left(cut + 1);
  const ZTString name = cut < 0 ? file : file.substr(cut + 1);
  if (name.empty() || name.find(u"..") >= 0 || (!folder.empty() && !sameNoCase(folder, ownFolder))) return false;
  path = ownFolder;
  path.append(name);
  if (ZTFile::exists(path).getCode() == ZTStatus::eYes) return true;
  path = ownFolder;
  path.append(ZTProcess::executableName(name));
  return ZTFile::exists(path).getCode() == ZTStatus::eYes;
}

}  // namespace

IpcProviderCA::IpcProviderCA(IPluginManager* manager)
    : IpcProviderBase(pluginBootstrapInterfaces()), manager_(manager) {
  comInitialized_ = !pal::hrFailed(pal::coInitializeEx(true));
}

IpcProviderCA::~IpcProviderCA() = default;

ZTResult IpcProviderCA::start(CPluginHost*) {
  const ZTResult marshalers = setupMarshalers();
  if (marshalers.isError()) return ztResultAt(marshalers, ZT_HERE);
  const pal::HRESULT h = pal::startObjectCalls();
  if (pal::hrFailed(h)) return ztResultAt(ztResultFromHRESULT(u"::CoInitializeSecurity()", h), ZT_HERE);
  return ZTError::eNoError;
}

ZTResult IpcProviderCA::stop(int32_t) {
  if (comInitialized_) pal::coUninitialize();
  comInitialized_ = false;
  return ZTError::eNoError;
}

ZTResult IpcProviderCA::getPlugin(const ZTString& name, pal::IUnknown** out) {
  if (!manager_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return manager_->getPlugin(name, out);
}

ZTResult IpcProviderCA::getIndexedPlugin(const ZTString& name, int32_t index, pal::IUnknown** out) {
  if (!manager_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return manager_->getIndexedPlugin(name, index, out);
}

ZTResult IpcProviderCA::getPluginProcessId(const ZTString& name, int32_t index, int32_t& processId) {
  if (!manager_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return manager_->getPluginProcessId(name, index, processId);
}

ZTResult IpcProviderCA::setLogFilter(bool debug, bool stat, bool statDb) {
  if (!manager_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return manager_->setLogFilter(debug, stat, statDb);
}

ZTResult IpcProviderCA::getCommandLineString(ZTString& out) {
  out = processQueryString().encode(true);
  return ZTError::eNoError;
}

bool executeFile(const ZTString& commandLine) {
  ZTString rest;
  if (!executeFileParameters(commandLine, rest)) return false;
  ZTQueryString pairs(rest, true);
  ZTString file;
  if (pairs.getValue(kExecuteFileKey, file).isError()) return false;
  pairs[ZTString(kExecuteFileKey)].clear();
  ZTString path;
  if (!ownExecutable(file, path)) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - refused to run %s: not an executable of this product",
          u"executeFile()", file.c_str());
    return true;
  }
  ZTString line;
  const ZTString parameters = pairs.encode(true);
  if (parameters.empty())
    line.format(u"\"%s\"", path.c_str());
  else
    line.format(u"\"%s\" \"%s\"", path.c_str(), parameters.c_str());
  ZTProcessInformation pi;
  if (ZTProcess::createProcess(line, &pi, nullptr)) {
    pal::waitOne(pi.process, static_cast<uint32_t>(CIpcPluginHost::callbackWaitSeconds()) * 1000u);
    pal::closeHandle(pi.process);
  }
  return true;
}

ZTString getCleanExitEventName(const ZTString& commandLine) {
  const ZTQueryString own = commandLineParameters(commandLine);
  ZTString name(kCleanExitEventName);
  ZTString uniqueId;
  if (!own.getValue(u"UniqueId", uniqueId).isError() && !uniqueId.empty()) {
    name.append(u"_");
    name.append(uniqueId);
  }
  return name;
}

void signalCleanExit(const ZTString& commandLine) {
  const ZTString name = getCleanExitEventName(commandLine);
  const ZTResult r = ZTEvent::setNamed(name, ZTSyncScope::eGlobal);
  if (r.isError()) {
    ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"Exit event could not be signalled for %s", name.c_str());
    return;
  }
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Exit event (%s) signalled", name.c_str());
}

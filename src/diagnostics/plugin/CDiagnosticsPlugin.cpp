#include "diagnostics/plugin/CDiagnosticsPlugin.h"
#include "diagnostics/DiagnosticsLog.h"

#include "diagnostics/records/DiagnosticsNotification.h"
#include "pal/files/PalPrivateFiles.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTUtf8.h"
#include "runtime/files/ZTDirectory.h"

namespace {

constexpr const char16_t* kGatherAndSend = u"ReqGatherAndSend";
constexpr int32_t kMaxNameInFile = 64;

void logName(const char16_t* function) { ztLog(ZTLogLevel::eDebug, nullptr, kDiagnosticsLogCategory, u"%s", function); }

ZTResult defaultManager(const std::shared_ptr<comm::mcapi::IMSession>& session, std::shared_ptr<IChannelsManager>& out) {
  return RecordableChannelsManagerFactory::create(session, RecordableChannelsManagerFactory::kDiagnosticsSpace, out);
}

// Leading decimal digits, 0 when there are none.
int32_t leadingNumber(const ZTString& text) {
  int64_t value = 0;
  int32_t i = 0;
  const bool negative = text.length() > 0 && text[0] == u'-';
  if (negative) ++i;
  for (; i < text.length() && text[i] >= u'0' && text[i] <= u'9'; ++i) value = (value * 10 + (text[i] - u'0')) & 0xFFFFFFFF;
  return static_cast<int32_t>(static_cast<uint32_t>(negative ? -value : value));
}

// Standard UTF-8 (pairs as four-byte sequences) for a file other programs read; the runtime's own
// form codes each half on its own.
std::string utf8Of(const std::u16string& text) {
  std::string out(ztAnsiLength(text.c_str(), true), '\0');
  ztWideToAnsi(out.data(), text.c_str(), static_cast<uint32_t>(out.size()), true);
  if (!out.empty()) out.pop_back();
  return out;
}

}  // namespace

CDiagnosticsPlugin::CDiagnosticsPlugin(std::shared_ptr<IInventorySource> source,
                                       std::shared_ptr<ZTDynamicThreadPool> executor, ManagerMaker makeManager)
    : listeners_(u"CDiagnosticsPlugin::_listeners", std::move(executor)),
      inventory_(std::move(source)),
      makeManager_(makeManager ? makeManager : &defaultManager),
      mutex_(u"CDiagnosticsPlugin::_mutex"),
      pool_(u"CDiagnosticsPlugin::_threadPool", 1, 4) {}

CDiagnosticsPlugin::~CDiagnosticsPlugin() {
  logName(u"CDiagnosticsPlugin::~CDiagnosticsPlugin");
  // The channels' dispatchers call into this object: they stop before any member goes.
  serverChannel_.stop();
  clientChannel_.stop();
  inventory_.cancel();
  pool_.stop();
  listeners_.notify(&IDiagnosticsPluginListener::diagnosticsStoppedEvent);
}

ZTResult CDiagnosticsPlugin::initialize(const std::shared_ptr<comm::mcapi::IMSession>& session) {
  logName(u"CDiagnosticsPlugin::initialize()");
  if (manager_ || !session) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  int32_t localId = -1;
  const ZTResult r = session->getParticipantId(localId);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // Without the session's shared space the channels cannot be set up: say so now, keep nothing.
  const ZTResult made = makeManager_(session, manager_);
  if (made.isError() || !manager_) {
    manager_.reset();
    return made.isError() ? ztResultAt(made, ZT_HERE) : ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  }
  localId_ = localId;
  session_ = session;
  return ZTError::eNoError;
}

ZTResult CDiagnosticsPlugin::connect(int32_t customerId, int64_t sessionId, int32_t role) {
  logName(u"CDiagnosticsPlugin::connect()");
  sessionId_ = sessionId;
  return setUpChannels(customerId, role);
}

ZTResult CDiagnosticsPlugin::refreshCustomerId(int32_t customerId) {
  logName(u"CDiagnosticsPlugin::refreshCustomerId()");
  if (role_ != kClientRole) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return setUpChannels(customerId, kClientRole);
}

ZTResult CDiagnosticsPlugin::setUpChannels(int32_t customerId, int32_t role) {
  logName(u"CDiagnosticsPlugin::setUpChannels()");
  if (!session_) return ztErrorAt(ZTError::eVerifyFailed, ZT_HERE);
  role_ = role;
  ZTResult result;
  if (role == kServerRole) {
    result = serverChannel_.setUp(session_, manager_, this, static_cast<uint64_t>(sessionId_));
    listeners_.notify(&IDiagnosticsPluginListener::diagnosticsStartedEvent);
  } else {
    if (customerId_ == -1) {
      result = clientChannel_.setUp(session_, manager_, customerId, this);
      listeners_.notify(&IDiagnosticsPluginListener::diagnosticsStartedEvent);
    } else {
      result = clientChannel_.setCustomerId(customerId);
    }
    customerId_ = customerId;
  }
  return result.isError() ? ztResultAt(result, ZT_HERE) : result;
}

ZTResult CDiagnosticsPlugin::processExpertRequest(int64_t, const ZTString& command) {
  logName(u"CDiagnosticsPlugin::processExpertRequest()");
  ZTGuard<ZTMutex> hold(&mutex_);
  if (!pending_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  pending_ = false;
  if (command != kGatherAndSend) return ZTError::eNoError;
  auto task = std::make_shared<ZTMethodTask<CDiagnosticsPlugin, int32_t>>(kCollectTaskId, this,
                                                                         &CDiagnosticsPlugin::collectLocalDiagnostics, 0);
  return pool_.addTask(task);
}

ZTResult CDiagnosticsPlugin::registerListener(const std::shared_ptr<IDiagnosticsPluginListener>& listener) {
  logName(u"CDiagnosticsPlugin::registerListener()");
  ZTGuard<ZTMutex> hold(&mutex_);
  if (!listener) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const ZTResult added = listeners_.registerListener(listener);
  if (added.isError()) return added;
  if (storedRequest_.memberCount() > 0) {
    listeners_.notify(&IDiagnosticsPluginListener::diagnosticsRequestedEvent, storedRequest_);
    storedRequest_.clear();
  }
  listenerRegistered_ = true;
  return ZTError::eNoError;
}

ZTResult CDiagnosticsPlugin::unregisterListener(const std::shared_ptr<IDiagnosticsPluginListener>& listener) {
  logName(u"CDiagnosticsPlugin::unregisterListener()");
  return listeners_.removeListener(listener);
}

ZTResult CDiagnosticsPlugin::collectDiagnostics(const ZTContainer& request) {
  logName(u"CDiagnosticsPlugin::collectDiagnostics()");
  if (!session_) return ztErrorAt(ZTError::eVerifyFailed, ZT_HERE);
  if (role_ != kClientRole) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!CRemoteDiagnosticsCommands::isComplete(request)) return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  return clientChannel_.send(request);
}

ZTResult CDiagnosticsPlugin::requestReceived(const ZTContainer& request) {
  if (!session_) return ztErrorAt(ZTError::eVerifyFailed, ZT_HERE);
  ZTGuard<ZTMutex> hold(&mutex_);
  const bool queued = pool_.waitForTask(kCollectTaskId, 1).getCode() != ZTError::eNotFound;
  if (queued || pending_) return ZTError::eNoError;
  inventory_.setRequest(request);
  if (!CRemoteDiagnosticsCommands::isComplete(request)) {
    // Refused before the user was asked: nothing would ever clear a pending state set here.
    ztLog(ZTLogLevel::eDebug, nullptr, kDiagnosticsLogCategory, u"%s - Collection refused for <%s>",
          u"CDiagnosticsPlugin::collectLocalDiagnosticsIfNothingPending()", inventory_.header().expertId.c_str());
    return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  }
  pending_ = true;
  int64_t now = 0;
  session_->getTime(now);
  ZTContainer accepted(request);
  accepted.setInt64(diagnostics_member::kRequestStamp, now);
  if (listenerRegistered_) listeners_.notify(&IDiagnosticsPluginListener::diagnosticsRequestedEvent, accepted);
  else storedRequest_ = accepted;
  return ZTError::eNoError;
}

ZTString CDiagnosticsPlugin::tooBigFileName(const ZTString& tempFolder, const ZTString& expertName) {
  ZTString name;
  for (int32_t i = 0; i < expertName.length() && name.length() < kMaxNameInFile; ++i) {
    const char16_t c = expertName[i];
    const bool kept = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u' ' ||
                      c == u'-' || c == u'_';
    const char16_t unit[2] = {kept ? c : u'_', 0};
    name += unit;
  }
  ZTString path = tempFolder;
  if (path.length() > 0 && path[path.length() - 1] != u'\\' && path[path.length() - 1] != u'/') path += u"\\";
  return path + u"Diagnostics_" + name + u".xml";
}

void CDiagnosticsPlugin::collectLocalDiagnostics(int32_t) {
  inventory_.collect();
  const ReportHeader& header = inventory_.header();
  CDiagnosticsBaseInfo base;
  base.setExpertName(header.expertName);
  base.setExpertId(leadingNumber(header.expertId));
  base.setTimestamp(header.timestamp);
  ztLog(ZTLogLevel::eDebug, nullptr, kDiagnosticsLogCategory, u"%s - Collecting query for expert<%s>",
        u"CDiagnosticsPlugin::collectLocalDiagnostics()", header.expertName.c_str());
  ZTMemBlock report;
  inventory_.writeReport(report);
  ZTString text;
  text.assign(reinterpret_cast<const char16_t*>(report.data()), static_cast<int32_t>(report.size() / 2));
  auto block = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(block);
  if (writer.writeString(text).isError()) return;
  block->resize(writer.position());
  CRemoteDiagnosticsRawData raw;
  raw.setData(*block);
  listeners_.notify(&IDiagnosticsPluginListener::diagnosticsShowEvent, static_cast<const ZTContainer&>(raw));
  const ZTResult published = serverChannel_.publishQueryResult(block);
  if (!published.isError()) {
    listeners_.notify(&IDiagnosticsPluginListener::diagnosticsPostedEvent, static_cast<const ZTContainer&>(base));
  } else if (published.getCode() == ZTError::eTooMany || published.getCode() == ZTError::eDiskFull) {
    ZTString temp;
    ZTDirectory::getTempPath(temp);
    const ZTString path = tooBigFileName(temp, header.expertName);
    const std::string utf8 = utf8Of(std::u16string(text.c_str(), static_cast<size_t>(text.length())));
    pal::writePrivateFile(std::u16string(path.c_str(), static_cast<size_t>(path.length())),
                          reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
    CRemoteDiagnosticsTooBigInfo info(base);
    info.setFilePath(path);
    ztLog(ZTLogLevel::eDebug, nullptr, kDiagnosticsLogCategory, u"%s - Remote Diagnostics too big <%s>",
          u"CDiagnosticsPlugin::collectLocalDiagnostics()", path.c_str());
    listeners_.notify(&IDiagnosticsPluginListener::diagnosticsTooBigEvent, static_cast<const ZTContainer&>(info));
  } else {
    ztLog(ZTLogLevel::eDebug, nullptr, kDiagnosticsLogCategory, u"%s - Failed to publish Remote Diagnostics",
          u"CDiagnosticsPlugin::collectLocalDiagnostics()");
    listeners_.notify(&IDiagnosticsPluginListener::diagnosticsFailedEvent, leadingNumber(header.expertId));
  }
}

ZTResult CDiagnosticsPlugin::reportReceived(const std::shared_ptr<ZTMemBlock>& block) {
  logName(u"CDiagnosticsPlugin::diagnosticsAvailable()");
  if (!block) return ZTError::eNoError;
  ZTMemReader reader(block.get());
  ZTString text;
  const ZTResult read = reader.readString(text);
  if (read.isError()) ztLogResultAt(ZTLogLevel::eError, read, ZT_HERE);
  DiagnosticsHeaderHandler header;
  parseXml(header, text);
  {
    ZTGuard<ZTMutex> hold(&mutex_);
    if (!raisedReports_.insert(std::u16string(header.uniqueId.c_str(), header.uniqueId.length())).second) {
      return ZTError::eNoError;
    }
  }
  CRemoteDiagnosticsData data;
  data.setExpertId(leadingNumber(header.expertId));
  data.setExpertName(header.expertName);
  data.setTimestamp(header.timestamp);
  data.setRequestGenericTime(header.timeGeneric);
  data.setData(ZTMemBlock(text.c_str(), static_cast<uint32_t>(text.length()) * 2));
  listeners_.notify(&IDiagnosticsPluginListener::diagnosticsAvailableEvent, static_cast<const ZTContainer&>(data));
  return ZTError::eNoError;
}

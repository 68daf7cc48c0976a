#include "automation/entrypoints/CFileTransferCustomerEntryPoint.h"

#include "runtime/core/ZTLog.h"
#include "transfer/records/FileTransferNotification.h"

using namespace TVQ::FileTransfer;
using FtEP = CFileTransferCustomerEntryPoint;
using tvq::automation::QBNAnswer;
using tvq::automation::textFromUtf8;
using tvq::automation::utf8Cut;
namespace ftn = FileTransferNotification;

namespace {

[[maybe_unused]] const bool kSource = addQBNSyncCommand<FtEP, SetSourceDirectoryCommand>(&FtEP::setSourceDirectory);
[[maybe_unused]] const bool kDestination =
    addQBNAsyncCommand<FtEP, SetDestinationDirectoryCommand>(&FtEP::setDestinationDirectory);
[[maybe_unused]] const bool kTransfer = addQBNAsyncCommand<FtEP, TransferCommand>(&FtEP::transfer);
[[maybe_unused]] const bool kCancel = addQBNAsyncCommand<FtEP, CancelTransferCommand>(&FtEP::cancelTransfer);
[[maybe_unused]] const bool kWait = addQBNAsyncCommand<FtEP, WaitForTransferStatusCommand>(&FtEP::waitForTransferStatus);
[[maybe_unused]] const bool kGetFiles = addQBNAsyncCommand<FtEP, GetFilesCommand>(&FtEP::getFiles);

constexpr const char16_t* kLogCategory = u"QELCrypto";

}  // namespace

CFileTransferCustomerEntryPoint::CFileTransferCustomerEntryPoint(std::shared_ptr<IFileTransferSurface> surface)
    : surface_(std::move(surface)) {}

const QBNAgentLib::QBNAgent::Addressee& CFileTransferCustomerEntryPoint::addressee() {
  static const QBNAgentLib::QBNAgent::Addressee kAddressee = [] {
    QBNAgentLib::QBNAgent::Addressee a;
    a.set_application(QBNAgentLib::QBNAgent::Addressee::eTVQCustomer);
    a.set_module(QBNAgentLib::QBNAgent::Addressee::eFileTransferPlugin);
    return a;
  }();
  return kAddressee;
}

int32_t CFileTransferCustomerEntryPoint::transferKey(const ZTContainer& record) {
  const int32_t cookie = ftn::getSendCookie(record);
  return ftn::isReceiving(record) ? cookie : -cookie;
}

void CFileTransferCustomerEntryPoint::keepPending(const std::shared_ptr<IQBNAsyncCallback>& callback) {
  std::shared_ptr<IQBNAsyncCallback> replaced;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    replaced = std::exchange(pending_, callback);
  }
  if (replaced != callback) tvq::automation::answerReplaced(replaced);
}

ZTResult FtEP::setSourceDirectory(const SetSourceDirectoryCommand& command, std::string&) {
  const ZTString path = textFromUtf8(command.path());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sourceDirectory_ = path;
  }
  const ZTResult set = surface_ ? surface_->setSourceDirectory(path) : ZTResult(ZTError::eUnexpected);
  if (set.isError()) return ztResultAt(set, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult FtEP::setDestinationDirectory(const SetDestinationDirectoryCommand& command,
                                     const std::shared_ptr<IQBNAsyncCallback>&) {
  const ZTResult set =
      surface_ ? surface_->setDestinationDirectory(textFromUtf8(command.path())) : ZTResult(ZTError::eUnexpected);
  if (set.isError()) return ztResultAt(set, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult FtEP::transfer(const TransferCommand& command, const std::shared_ptr<IQBNAsyncCallback>& callback) {
  if (command.notify() != FT_NONE) keepPending(callback);
  std::list<ZTString> paths;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The next transfer to start takes it over.
    pendingNotify_ = command.notify();
    for (const std::string& name : command.filenames()) {
      ZTString path = sourceDirectory_;
      path += u"/";
      path += textFromUtf8(name);
      paths.push_back(path);
    }
  }
  if (paths.empty()) return ZTError::eNoError;
  const ZTResult sent = surface_ ? surface_->sendFiles(paths) : ZTResult(ZTError::eUnexpected);
  if (sent.isError()) return ztResultAt(sent, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult FtEP::cancelTransfer(const CancelTransferCommand& command, const std::shared_ptr<IQBNAsyncCallback>& callback) {
  keepPending(callback);
  ZTContainer record;
  ftn::setReceiving(record, command.isreceiving());
  ftn::setSendCookie(record, command.cookie());
  const int32_t key = transferKey(record);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    notifyByTransfer_[key] = FT_CANCEL;
  }
  const ZTResult cancelled = surface_ ? surface_->cancelTransfer(command.cookie(), command.isreceiving())
                                      : ZTResult(ZTError::eUnexpected);
  if (cancelled.isError()) {
    std::lock_guard<std::mutex> lock(mutex_);
    notifyByTransfer_.erase(key);
    return ztResultAt(cancelled, ZT_HERE);
  }
  return ZTError::eNoError;
}

ZTResult FtEP::waitForTransferStatus(const WaitForTransferStatusCommand& command,
                                   const std::shared_ptr<IQBNAsyncCallback>& callback) {
  keepPending(callback);
  std::lock_guard<std::mutex> lock(mutex_);
  pendingNotify_ = command.notify();
  return ZTError::eNoError;
}

void FtEP::onTransferEvent(int32_t kind, const ZTContainer& payload) {
  if (kind < 0 || kind > 6) {
    ztLog(ZTLogLevel::eWarning, nullptr, kLogCategory, u"%s - Invalid File Transfer status (%d)", u"" __FILE__, kind);
    return;
  }
  QBNAnswer answer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (kind == 6) {
      responses_.clear();
      return;
    }
    const int32_t key = transferKey(payload);
    std::vector<Response>& list = responses_[key];
    if (kind == 0) list.clear();
    Response response;
    response.mutable_sessioninfo()->set_cookie(ftn::getSendCookie(payload));
    response.mutable_sessioninfo()->set_isreceiving(ftn::isReceiving(payload));
    const bool sendNow = fillResponseLocked(kind, key, payload, response);
    list.push_back(std::move(response));
    if (sendNow) takeListLocked(key, answer);
  }
  answer.send();
}

bool FtEP::fillResponseLocked(int32_t kind, int32_t key, const ZTContainer& payload, Response& response) {
  switch (kind) {
    case 0: {
      filesByTransfer_[key] = -1;
      response.mutable_sessioninfo()->set_sessiontoken(surface_ ? surface_->getSessionToken() : 0);
      response.mutable_sessioninfo()->set_participantid(surface_ ? surface_->getParticipantId() : 0);
      TransferInitResponse* init = response.mutable_initinfo();
      init->set_folder(utf8Cut(ftn::getFolder(payload), kMaxTextBytes));
      init->set_sourcefolder(utf8Cut(ftn::getSourceFolder(payload), kMaxTextBytes));
      init->set_issingleentry(ftn::isSingleEntry(payload));
      response.set_status(FT_INIT);
      if (pendingNotify_ == FT_INIT) return true;
      notifyByTransfer_[key] = pendingNotify_;
      pendingNotify_ = FT_NONE;
      return false;
    }
    case 1:
      filesByTransfer_[key] = ftn::getNumFilesSent(payload);
      response.mutable_progressinfo()->set_numfilessent(ftn::getNumFilesSent(payload));
      response.mutable_progressinfo()->set_totalbytessent(ftn::getBytesSent(payload));
      response.set_status(FT_PROGRESS);
      return notifyByTransfer_[key] == FT_PROGRESS;
    case 2:
      response.mutable_progressinfo()->set_numfilessent(filesByTransfer_[key] + 1);
      response.set_status(FT_DONE);
      return notifyByTransfer_[key] == FT_DONE;
    case 3:
      ztLog(ZTLogLevel::eWarning, nullptr, kLogCategory, u"%s - CANCEL FOR COOKIE %d", u"" __FILE__, key);
      response.set_status(FT_CANCEL);
      return notifyByTransfer_[key] == FT_CANCEL;
    default:
      response.mutable_errorinfo()->set_errortype(ftn::getErrorType(payload));
      response.mutable_errorinfo()->set_errordescription(utf8Cut(ftn::getErrorDescription(payload), kMaxTextBytes));
      response.set_status(kind == 4 ? FT_ABORT : FT_ERROR);
      return true;
  }
}

void FtEP::takeListLocked(int32_t key, QBNAnswer& answer) {
  notifyByTransfer_[key] = FT_NONE;
  if (!pending_) return;
  const auto found = responses_.find(key);
  if (found == responses_.end()) {
    ztLog(ZTLogLevel::eWarning, nullptr, kLogCategory, u"%s - response list not found for cookie %d", u"" __FILE__, key);
    return;
  }
  TransferStatusListReponse list;
  for (const Response& r : found->second) *list.add_statuslist() = r;
  if (!list.SerializePartialToString(&answer.bytes)) ztLogResultAt(ZTLogLevel::eError, ZTError::eIncomplete, ZT_HERE);
  answer.callback = std::move(pending_);
  pending_.reset();
  found->second.clear();
}

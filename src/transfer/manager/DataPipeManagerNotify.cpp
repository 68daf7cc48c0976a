// The manager's notifications: one record per listener call, members as the listener expects.
#include "transfer/manager/DataPipeManager.h"

namespace ftn = FileTransferNotification;

// A null absName or cookie leaves that member unset, so a caller fills in only what it knows.
// PartnerID is set every time.
CFileDescriptor DataPipeManager::describe(const ZTString* absName, const int32_t* cookie) const {
  CFileDescriptor d;
  d.setInt32(u"PartnerID", partnerId_);
  if (absName) d.setAbsName(*absName);
  if (cookie) d.setCookie(*cookie);
  return d;
}

void DataPipeManager::notifyStatus(const ZTString& file, int64_t bytes, int32_t cookie, int64_t total, int32_t files,
                                   bool receiving) {
  // The weak pointer is locked for the length of the call, so the listener cannot go away midway;
  // once it is gone, the notification is dropped without an error.
  auto listener = listener_.lock();
  if (!listener) return;
  CFileTransferStatusInfo info;
  ftn::setFileName(info, file);
  ftn::setBytesSent(info, bytes);
  ftn::setSendCookie(info, cookie);
  ftn::setTotalBytes(info, total);
  ftn::setNumFilesSent(info, files);
  ftn::setReceiving(info, receiving);
  listener->fileTransferStatusEvent(info);
}

// The callers here pass a descriptor's XML as the description, not a sentence for the user. Any
// side other than kSending is reported as receiving.
void DataPipeManager::notifyError(const ZTString& description, int32_t side, int32_t cookie, int32_t type) {
  auto listener = listener_.lock();
  if (!listener) return;
  CFileTransferErrorInfo info;
  ftn::setSendCookie(info, cookie);
  ftn::setReceiving(info, side != kSending);
  ftn::setErrorType(info, type);
  ftn::setErrorDescription(info, description);
  listener->fileTransferErrorEvent(info);
}

void DataPipeManager::notifyIdentity(bool done, int32_t cookie, int32_t side) {
  auto listener = listener_.lock();
  if (!listener) return;
  CFileTransferIdentityInfo info;
  ftn::setSendCookie(info, cookie);
  ftn::setReceiving(info, side != kSending);
  if (done) listener->fileTransferDoneEvent(info);
  else listener->fileTransferCanceledEvent(info);
}

void DataPipeManager::notifyPrepare(const ZTString& folder, int32_t cookie, int32_t side) {
  auto listener = listener_.lock();
  if (!listener) return;
  CFileTransferInitInfo info;
  ftn::setSendCookie(info, cookie);
  ftn::setReceiving(info, side != kSending);
  ftn::setFolder(info, folder);
  bool single = false;
  ZTString source;
  // Only a receive has an entry to look up. A send leaves single false and source empty, even for
  // one file. The lock ends with this block, so this method does not itself hold it during the
  // listener call.
  if (side != kSending) {
    std::lock_guard<std::recursive_mutex> lock(dataPipeMutex_);
    auto it = receiveEntries_.find(cookie);
    if (it == receiveEntries_.end()) {
      DP_LOG(ZTLogLevel::eWarning, u"%s: Couldn't find entry for sendCookie '%d'", u"DataPipeManager::notifyListeners()",
             cookie);
    } else {
      // listSize comes from the sender's kTotals command. With an unknown cookie the listener is
      // still told, with the defaults.
      single = it->second.listSize == 1;
      source = it->second.sourceFolderName;
    }
  }
  ftn::setSingleEntry(info, single);
  ftn::setSourceFolder(info, source);
  listener->fileTransferPrepareEvent(info);
}

void DataPipeManager::notifyExists(const ZTString& path, int32_t cookie) {
  auto listener = listener_.lock();
  if (!listener) return;
  CFileTransferExistsInfo info;
  ftn::setSendCookie(info, cookie);
  info.setString(u"FileName", path);
  listener->fileTransferExistsEvent(info);
}

void DataPipeManager::notifyAborted() {
  // The record goes out as constructed, with no cookie set: the abort is not tied to one transfer.
  if (auto listener = listener_.lock()) listener->fileTransferAbortedEvent(CFileTransferErrorInfo());
}

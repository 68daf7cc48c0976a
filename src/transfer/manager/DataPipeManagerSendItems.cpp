// The sending side's announcement of the items, the hand-over of files to the pipe, cancels,
// the receiver's commands and the pipe's progress on sent files.
#include "transfer/manager/DataPipeManager.h"
#include "transfer/records/FileTransferCommand.h"

using namespace datapipe;
namespace ftn = FileTransferNotification;

// Copies what it needs from the entry under the lock and sends without it, so a slow pipe does not
// hold up event handling. The receiver gets kTotals first, then one kItemFolder for each queued
// item, then kAllAnnounced. A failed command ends the announcement with a log line and no retry.
void DataPipeManager::announceTask(int32_t cookie) {
  std::vector<Item> queued;
  int32_t totalFiles = 0;
  int64_t totalBytes = 0;
  size_t listSize = 0;
  std::string single;
  {
    std::lock_guard<std::recursive_mutex> lock(dataPipeMutex_);
    auto it = sendEntries_.find(cookie);
    if (it == sendEntries_.end()) {
      DP_LOG(ZTLogLevel::eError, u"%s: Couldn't find entry for sendCookie '%d'",
             u"DataPipeManager::notifyReceiverAndCreateRemoteFolders()", cookie);
      return;
    }
    queued = it->second.queued;
    totalFiles = it->second.totalFiles;
    totalBytes = it->second.totalBytes;
    listSize = it->second.sources.size();
    pal::TreeEntry info;
    // Only a send of exactly one folder carries a source folder name. Trailing slashes are dropped
    // first, so "/home/docs/" gives "docs"; without that the text after the last slash would be
    // empty. With several sources, or a single file, the name stays empty.
    if (listSize == 1 && pal::pathLookup(it->second.sources[0], info) && info.isDirectory) {
      std::string p = it->second.sources[0];
      while (p.size() > 1 && p.back() == '/') p.pop_back();
      single = p.substr(p.find_last_of('/') + 1);
    }
  }
  ZTContainer totals;
  totals.setInt32(u"TotalFiles", totalFiles);
  totals.setInt64(u"TotalSize", totalBytes);
  totals.setInt32(u"SendCookie", cookie);
  totals.setInt32(u"ListSize", static_cast<int32_t>(listSize));
  totals.setString(u"SourceFolderName", fromUtf8(single));
  ZTString totalsText;
  totals.toXML(totalsText);
  ZTResult r = sendPipeCommand(ftcmd::kTotals, totalsText);
  if (r.isError()) return ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
  if (isSendCancelled(cookie)) return;
  setSendState(cookie, 3);
  for (const Item& item : queued) {
    const std::u16string abs = item.descriptor.getAbsName().c_str();
    const std::u16string source = item.descriptor.getSourceFolder().c_str();
    // The source folder is cut off only when it really is the start of the absolute name;
    // otherwise the whole name is used. With source "C:\a\" and name "C:\a\b\x.txt" this leaves
    // "b\x.txt".
    std::u16string relative = abs.compare(0, source.size(), source) == 0 ? abs.substr(source.size()) : abs;
    std::u16string folderPath;
    // A folder announces its whole relative path, a file only the part up to and including its
    // last backslash: "b\x.txt" gives "b\". A file directly in the source folder gives an empty
    // path and is announced all the same.
    if (item.descriptor.isFolder()) folderPath = relative;
    else if (relative.find_last_of(u'\\') != std::u16string::npos) folderPath = relative.substr(0, relative.find_last_of(u'\\') + 1);
    ZTContainer folder;
    folder.setInt32(u"FolderId", item.descriptor.getJobId());
    folder.setInt32(u"SendCookie", cookie);
    folder.setString(u"FolderPath", ZTString(folderPath.c_str()));
    ZTString text;
    folder.toXML(text);
    if (isSendCancelled(cookie)) return;
    r = sendPipeCommand(ftcmd::kItemFolder, text);
    if (r.isError()) return ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
  }
  // The same totals text that opened the announcement closes it.
  r = sendPipeCommand(ftcmd::kAllAnnounced, totalsText);
  if (r.isError()) ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
}

// Hands one file to the pipe. Failures are reported here to the listeners, and for a file that
// cannot be opened or queued to the receiver as well; the caller only decides whether to go on.
// eUserCanceled is returned without any report, since a cancel is not an error.
ZTResult DataPipeManager::sendFile(const Item& item, int32_t cookie) {
  std::shared_ptr<JDataPipe> pipe;
  {
    std::lock_guard<std::recursive_mutex> lock(dataPipeMutex_);
    pipe = pipe_;
  }
  if (item.local.empty() || !pipe) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const ZTString abs = item.descriptor.getAbsName();
  ZTResult r = waitOnPipeReady(0);
  // The wait can succeed on a pipe that has closed since, so both are checked; that case has no
  // error of its own and returns eUnexpected.
  if (r.isError() || pipe->IsClosed()) {
    DP_LOG(ZTLogLevel::eError, u"%s - waitOnPipeReady() failed with <%d>", u"DataPipeManager::sendFile()", partnerId_);
    notifyError(describe(&abs, &cookie).toXml(), kSending, cookie, 2);
    return r.isError() ? r : ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  }
  auto object = std::make_shared<JTransferObject>();
  r = object->InitSender(fromUtf8(item.local), 0);
  if (r.isError()) {
    CFileDescriptor d = describe(&abs, &cookie);
    d.setInt32(u"ErrorCode", 1);
    d.setBool(u"Receiver", true);
    notifyError(d.toXml(), kSending, cookie, 1);
    sendPipeCommand(ftcmd::kError, d.toXml());
    return ztResultAt(r, ZT_HERE);
  }
  // The object id is the job id already announced as FolderId. The cookie passed to Send becomes
  // the batch id, by which handleSendEvent finds the entry and cancelBatchTask cancels the files.
  object->SetObjectId(static_cast<uint32_t>(item.descriptor.getJobId()));
  // Asked as late as possible, because waiting for the pipe and opening the file can take long
  // enough for a cancel to arrive.
  if (isSendCancelled(cookie)) return ztErrorAt(ZTError::eUserCanceled, ZT_HERE);
  r = pipe->Send(object, static_cast<uint32_t>(cookie));
  if (r.isError()) {
    DP_LOG(ZTLogLevel::eWarning, u"%s - tdataPipePtr->Send(%s) failed", u"DataPipeManager::sendFile()", abs.c_str());
    CFileDescriptor d = describe(&abs, &cookie);
    d.setInt32(u"ErrorCode", 5);
    d.setBool(u"Receiver", true);
    notifyError(d.toXml(), kSending, cookie, 5);
    sendPipeCommand(ftcmd::kError, d.toXml());
  }
  return r;
}

// Hands the queued files over one by one without holding the lock, so that a cancel can get in
// between two files. handOverRunning tells cancelSendTask that this loop may still add files to
// the batch.
void DataPipeManager::addFilesToSendQueue(int32_t cookie) {
  std::vector<Item> queued;
  {
    std::lock_guard<std::recursive_mutex> lock(dataPipeMutex_);
    auto it = sendEntries_.find(cookie);
    if (it == sendEntries_.end()) {
      DP_LOG(ZTLogLevel::eError, u"%s: Couldn't find entry for sendCookie '%d'", u"DataPipeManager::addFilesToSendQueue()", cookie);
      return;
    }
    queued = it->second.queued;
    // State 6 is the mark set by cancelSendTask. A cancel that came before the hand-over must not
    // be overwritten by 4.
    if (it->second.state != 6) it->second.state = 4;
    it->second.handOverRunning = true;
  }
  bool failed = false;
  int32_t handed = 0;
  for (const Item& item : queued) {
    if (item.descriptor.isFolder()) continue;
    ZTResult r = sendFile(item, cookie);
    if (r.isError()) {
      // Either way the remaining files are not handed over, but only a real error marks the task
      // as failed and cancels it below.
      if (r.getCode() != ZTError::eUserCanceled) {
        ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
        failed = true;
      }
      break;
    }
    ++handed;
  }
  // With folders only, or nothing queued, no DPX_DONE will ever arrive to complete the task, so
  // completion is reported here and the receiver is told that no push follows.
  if (handed == 0 && !failed && !isSendCancelled(cookie)) {
    notifyIdentity(true, cookie, kSending);
    sendPipeCommand(ftcmd::kNothingPushed, ZTString(cookie, 10));
  }
  std::lock_guard<std::recursive_mutex> lock(dataPipeMutex_);
  // The lock was released during the loop, so the earlier iterator may be stale and the entry may
  // be gone.
  auto it = sendEntries_.find(cookie);
  if (it == sendEntries_.end()) return;
  // Cleared before the notify, because the waiter in cancelSendTask tests this flag.
  it->second.handOverRunning = false;
  if (it->second.state == 6) {
    cancelCondition_.notify_all();
  } else {
    // State 5 has to be set before the cancel: cancelSendTask then skips its wait for the
    // hand-over, which is this very thread, and queues the batch cancel directly. Its second lock
    // works because the mutex is recursive.
    it->second.state = 5;
    if (failed) cancelSendTask(cookie);
  }
}

// Cancel from this side. The receiver is told first; if that command fails, the error is returned
// and the local task keeps its state.
ZTResult DataPipeManager::cancelSend(int32_t sendCookie) {
  CFileTransferInfo info;
  ftn::setSendCookie(info, sendCookie);
  ZTString text;
  info.toXML(text);
  ZTResult r = sendPipeCommand(ftcmd::kSenderCancel, text);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return cancelSendTask(sendCookie);
}

// Cancels locally without telling the receiver. A negative state or 6 returns success with nothing
// done, so repeated cancels are harmless. Below 4 no file has reached the pipe and the mark is
// enough; from 4 on the batch must be cancelled in the pipe too.
ZTResult DataPipeManager::cancelSendTask(int32_t sendCookie) {
  std::unique_lock<std::recursive_mutex> lock(dataPipeMutex_);
  if (!pipe_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  auto it = sendEntries_.find(sendCookie);
  if (it == sendEntries_.end()) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  const int32_t state = it->second.state;
  if (state < 0 || state == 6) return ZTError::eNoError;
  it->second.state = 6;
  // Waiting first keeps the batch cancel from running ahead of files still being added. The wait
  // gives up the lock, which addFilesToSendQueue needs to clear the flag.
  if (state == 4 && it->second.handOverRunning) {
    // The hand-over notices the cancel between files; it is not waited for longer than 5 s.
    if (!cancelCondition_.wait_for(lock, std::chrono::milliseconds(5000),
                                   [&] { return !sendEntries_[sendCookie].handOverRunning; }))
      ztLogResultAt(ZTLogLevel::eWarning, ztErrorAt(ZTError::eTimeout, ZT_HERE), ZT_HERE);
  }
  if (state >= 4) return queueTask(u"DataPipeManager::cancelSendTask", sendCookie, &DataPipeManager::cancelBatchTask);
  return ZTError::eNoError;
}

void DataPipeManager::cancelBatchTask(int32_t cookie) {
  std::shared_ptr<JDataPipe> pipe;
  {
    std::lock_guard<std::recursive_mutex> lock(dataPipeMutex_);
    pipe = pipe_;
  }
  if (pipe) pipe->CancelSendBatch(static_cast<uint32_t>(cookie));
}

// Sets handled to false for codes that do not concern the sending side, so that the caller can try
// elsewhere. A payload without SendCookie is treated as cookie 0. Announcement and hand-over are
// queued as tasks, as they can block on the pipe.
ZTResult DataPipeManager::handleSendCommand(uint8_t code, const ZTString& payload, bool& handled) {
  handled = true;
  ZTContainer c;
  int32_t cookie = 0;
  switch (code) {
    case ftcmd::kTargetChosen:
      c.fromXML(payload);
      if (c.getInt32(u"SendCookie", cookie).isError()) cookie = 0;
      return queueTask(u"DataPipeManager::sendFilesTask", cookie, &DataPipeManager::sendFilesTask);
    case ftcmd::kReady:
      c.fromXML(payload);
      if (c.getInt32(u"SendCookie", cookie).isError()) cookie = 0;
      return queueTask(u"DataPipeManager::addFilesToSendQueue", cookie, &DataPipeManager::addFilesToSendQueue);
    case ftcmd::kReceiverCancel:
      c.fromXML(payload);
      if (c.getInt32(u"SendCookie", cookie).isError()) cookie = 0;
      // Not cancelSend: the receiver asked for this cancel and needs no cancel command back.
      cancelSendTask(cookie);
      notifyIdentity(false, cookie, kSending);
      return ZTError::eNoError;
    case ftcmd::kFolderFailed: {
      CFileDescriptor d;
      d.fromXml(payload.c_str());
      d.setInt32(u"PartnerID", partnerId_);
      cookie = d.getCookie();
      cancelSend(cookie);
      notifyError(d.toXml(), kSending, cookie, 6);
      return ZTError::eNoError;
    }
    default: handled = false; return ZTError::eNoError;
  }
}

// Keeps the entry's counters in step with the pipe. A task is complete when filesDone equals
// totalFiles, and both sides of that comparison can move.
void DataPipeManager::handleSendEvent(const ZTPipeEvent& event) {
  const int32_t cookie = static_cast<int32_t>(event.object->BatchId());
  const ZTString path = event.object->FilePath();
  std::lock_guard<std::recursive_mutex> lock(dataPipeMutex_);
  auto it = sendEntries_.find(cookie);
  if (it == sendEntries_.end()) {
    DP_LOG(ZTLogLevel::eWarning, u"%s: Couldn't find entry for sendCookie '%d'", u"DataPipeManager::handlePipeEvent_()", cookie);
    return;
  }
  SendEntry& e = it->second;
  if (event.code == DPX_STATUS) {
    // Progress that arrives after a cancel is dropped.
    if (e.state == 6) return;
    // The event carries the bytes since the last one, not a running sum.
    e.bytesSent += event.data[0];
    notifyStatus(path, e.bytesSent, cookie, e.totalBytes, e.filesDone, false);
  } else if (event.code == DPX_DONE) {
    DP_LOG(ZTLogLevel::eInfo, u"%s - DPX_DONE File - <%s>", u"DataPipeManager::handlePipeEvent_()", path.c_str());
    if (++e.filesDone == e.totalFiles) notifyIdentity(true, cookie, kSending);
  } else if (event.code == DPX_REJECTED) {
    DP_LOG(ZTLogLevel::eDebug, u"%s - Receiver rejected our push <%d>", u"DataPipeManager::handlePipeEvent_()", partnerId_);
    // A rejected file leaves the totals, so the rest can still reach them. With 3 files, two done
    // and the last rejected, totalFiles drops to 2 and equals filesDone; that is why completion is
    // tested here as well as on DPX_DONE.
    --e.totalFiles;
    e.totalBytes -= static_cast<int64_t>(event.object->Size());
    notifyStatus(path, e.bytesSent, cookie, e.totalBytes, e.filesDone, false);
    if (e.filesDone == e.totalFiles) notifyIdentity(true, cookie, kSending);
  }
}

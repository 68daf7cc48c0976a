// The receiving side of a manager: the target folder, totals, item folders (checked component by
// component and opened without following links under the target), pushes and their answers.
#include "transfer/manager/DataPipeManager.h"
#include "transfer/records/FileTransferCommand.h"

using namespace datapipe;
namespace ftn = FileTransferNotification;

// Makes the folder, opens it as the root for this cookie, then answers the sender with
// kTargetChosen. The folder is stored before the command goes out, because onItemFolder looks it
// up by cookie and drops an item whose cookie has no target.
ZTResult DataPipeManager::setTargetDirectory(const ZTString& folder, int32_t sendCookie) {
  if (folder.empty()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::string local = localPath(folder);
  if (local.empty()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  // Item paths are built by plain appending, so the root must end with a slash: "/in" becomes
  // "/in/", and "a/" then gives "/in/a/".
  if (local.back() != '/') local += '/';
  bool existed = false;
  if (!pal::makeLocalFolders(local, existed)) return ztErrorAt(ZTError::eIOError, u"target folder", ZT_HERE);
  Folder target{std::make_shared<pal::TreeDir>(), fromUtf8(local)};
  if (!target.dir->openRoot(local)) return ztErrorAt(ZTError::eIOError, u"target folder", ZT_HERE);
  {
    std::lock_guard<std::recursive_mutex> lock(dataPipeMutex_);
    destFolders_[sendCookie] = target;
  }
  CFileTransferInfo info;
  ftn::setSendCookie(info, sendCookie);
  ZTString text;
  info.toXML(text);
  sendPipeCommand(ftcmd::kTargetChosen, text);
  return ZTError::eNoError;
}

ZTResult DataPipeManager::setOverWrite(int32_t mode, int32_t sendCookie) {
  // Mode 0 stands for "no answer yet" in onPushPending, so it cannot be given as an answer.
  if (mode == 0) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::lock_guard<std::recursive_mutex> lock(dataPipeMutex_);
  auto it = receiveEntries_.find(sendCookie);
  if (it == receiveEntries_.end()) {
    DP_LOG(ZTLogLevel::eError, u"%s: Couldn't find entry for sendCookie '%d'", u"DataPipeManager::setOverWrite()", sendCookie);
    return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  }
  // This only records the answer. The waiting push is accepted or denied in onPushPending, when
  // the pipe next reports it as pending.
  it->second.mode = mode;
  return ZTError::eNoError;
}

// Sends the request and changes nothing locally; the listener hears of a cancelled receive when
// kSenderCancel comes in.
ZTResult DataPipeManager::cancelReceive(int32_t sendCookie) {
  CFileTransferInfo info;
  ftn::setSendCookie(info, sendCookie);
  ZTString text;
  info.toXML(text);
  ZTResult r = sendPipeCommand(ftcmd::kReceiverCancel, text);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

// Prepares the folder for one item ahead of its push. The result is kept under the job id, and
// onReceiveRequest takes it out when the push with that id arrives.
void DataPipeManager::onItemFolder(const ZTString& payload) {
  ZTContainer c;
  c.fromXML(payload);
  int32_t jobId = 0, cookie = 0;
  ZTString folderPath;
  ZTResult r = c.getInt32(u"FolderId", jobId);
  if (!r.isError()) r = c.getString(u"FolderPath", folderPath);
  if (!r.isError()) r = c.getInt32(u"SendCookie", cookie);
  if (r.isError()) {
    DP_LOG(ZTLogLevel::eError, u"%s: couldn't extract info from serialized container.", u"DataPipeManager::handlePipeCommand_()");
    return;
  }
  Folder target;
  {
    std::lock_guard<std::recursive_mutex> lock(dataPipeMutex_);
    auto it = destFolders_.find(cookie);
    if (it == destFolders_.end()) {
      DP_LOG(ZTLogLevel::eError, u"%s: No entry in _destFolderPath for sendCookie '%d'.", u"DataPipeManager::handlePipeCommand_()",
             cookie);
      return;
    }
    // The entry is copied so that making folders on disk runs without the mutex. The shared
    // pointer keeps the root directory object alive meanwhile.
    target = it->second;
  }
  std::vector<std::string> parts;
  Folder item{std::make_shared<pal::TreeDir>(), target.shown};
  const bool safe = ftcmd::splitPeerFolder(std::u16string_view(folderPath.c_str(), folderPath.length()), parts);
  // With a target of "/in/" and parts "a" and "b", shown becomes "/in/a/b/". It is built from the
  // split parts, not from the peer's raw text.
  for (const std::string& p : parts) item.shown = item.shown + fromUtf8(p + "/");
  // Every folder is made and opened below the target without following links; a path the peer
  // made to climb out, or a link planted in the target, refuses the item and the batch goes on.
  if (!safe || !item.dir->openBelow(*target.dir, parts, true)) {
    DP_LOG(ZTLogLevel::eInfo, u"%s - failed to create folders in path<%s>", u"DataPipeManager::handlePipeCommand_()",
           folderPath.c_str());
    ZTString shown = target.shown + folderPath;
    CFileDescriptor d = describe(&shown, &cookie);
    d.setIsFolder(true);
    d.setBool(u"Receiver", false);
    {
      std::lock_guard<std::recursive_mutex> lock(dataPipeMutex_);
      // Without this mark the later push would find no folder entry and onReceiveRequest would
      // return without an answer. With it, the push is denied and taken out of the totals.
      refusedJobs_.insert(jobId);
    }
    notifyError(d.toXml(), kReceiving, cookie, 6);
    // ErrorCode is added after the local notification, so only the copy sent to the peer carries
    // it.
    d.setInt32(u"ErrorCode", 6);
    sendPipeCommand(ftcmd::kError, d.toXml());
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(dataPipeMutex_);
  itemFolders_[jobId] = item;
}

ZTResult DataPipeManager::handleReceiveCommand(uint8_t code, const ZTString& payload, bool& handled) {
  // Set first and cleared only in the default case, so the caller learns whether the code was one
  // of the receiving side's, whatever result comes back.
  handled = true;
  switch (code) {
    case ftcmd::kOffer: {
      CFileTransferSetDirectoryInfo offer;
      ZTResult r = offer.fromXML(payload);
      if (r.isError()) ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
      if (auto listener = listener_.lock()) listener->fileTransferSetDirectoryEvent(offer);
      return ZTError::eNoError;
    }
    case ftcmd::kTotals: {
      ZTContainer c;
      c.fromXML(payload);
      ReceiveEntry e;
      int32_t cookie = 0;
      c.getInt32(u"SendCookie", cookie);
      c.getInt32(u"TotalFiles", e.totalFiles);
      c.getInt64(u"TotalSize", e.totalSize);
      c.getInt32(u"ListSize", e.listSize);
      c.getString(u"SourceFolderName", e.sourceFolderName);
      ZTString folder;
      {
        std::lock_guard<std::recursive_mutex> lock(dataPipeMutex_);
        // A fresh entry replaces an older one under the same cookie, so the done counters start at
        // zero and the mode at 0, which means ask. It must be stored before notifyPrepare, which
        // reads the list size and source folder from it.
        receiveEntries_[cookie] = e;
        auto it = destFolders_.find(cookie);
        if (it != destFolders_.end()) folder = it->second.shown;
      }
      notifyPrepare(folder, cookie, kReceiving);
      return ZTError::eNoError;
    }
    case ftcmd::kItemFolder: onItemFolder(payload); return ZTError::eNoError;
    case ftcmd::kAllAnnounced: {
      ZTContainer c;
      if (c.fromXML(payload).isError()) {
        DP_LOG(ZTLogLevel::eError, u"%s - Failed to reconstruct ZTContainer from '%s'", u"DataPipeManager::handlePipeCommand_()",
               payload.c_str());
        return ZTError::eNoError;
      }
      // The container is parsed only as a check; the same payload goes back unchanged as kReady.
      return sendPipeCommand(ftcmd::kReady, payload);
    }
    case ftcmd::kNothingPushed: {
      // This payload is a plain decimal number, not XML. The transfer counts as done although no
      // push follows.
      const int32_t cookie = static_cast<int32_t>(std::strtol(toUtf8(payload).c_str(), nullptr, 10));
      notifyIdentity(true, cookie, kReceiving);
      return ZTError::eNoError;
    }
    case ftcmd::kSenderCancel: {
      CFileTransferInfo info;
      ZTResult r = info.fromXML(payload);
      if (r.isError()) ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
      notifyIdentity(false, ftn::getSendCookie(info), kReceiving);
      return ZTError::eNoError;
    }
    default: handled = false; return ZTError::eNoError;
  }
}

// The caller must hold dataPipeMutex_, since the entry is read and changed here without locking. A
// denied file leaves the totals instead of counting as done: of 3 files and 300 bytes, denying one
// of 100 leaves 2 files and 200 bytes.
void DataPipeManager::denyCounted(const ZTPipeEvent& event, int32_t cookie) {
  auto it = receiveEntries_.find(cookie);
  if (it != receiveEntries_.end()) {
    ReceiveEntry& e = it->second;
    --e.totalFiles;
    e.totalSize -= static_cast<int64_t>(event.object->Size());
    notifyStatus(event.object->FilePath(), e.bytesDone, cookie, e.totalSize, e.filesDone, true);
    // The denied file may have been the last one outstanding, so completion is tested here as well
    // as on DPX_DONE. If 2 of 3 files are done and the third is denied, both numbers are 2 and the
    // batch is finished.
    if (e.filesDone == e.totalFiles) {
      DP_LOG(ZTLogLevel::eDebug, u"%s - All files transferred from <%d>", u"DataPipeManager::handlePipeEvent_()", partnerId_);
      notifyIdentity(true, cookie, kReceiving);
    }
  }
  // The denial is sent even when the cookie has no entry, so the push does not stay unanswered.
  event.pipe->AcceptPushRequest(false, true, 0);
}

// Decides one push: denied if its folder or name was refused, left open if the file exists and the
// user must be asked, and otherwise accepted.
void DataPipeManager::onReceiveRequest(const ZTPipeEvent& event) {
  const int32_t jobId = static_cast<int32_t>(event.object->ObjectId());
  const int32_t cookie = static_cast<int32_t>(event.object->BatchId());
  std::lock_guard<std::recursive_mutex> lock(dataPipeMutex_);
  std::string name;
  const ZTString& shownName = event.object->Name();
  const bool safeName = ftcmd::isSafePeerName(std::u16string_view(shownName.c_str(), shownName.length()), name);
  // The erase both tests for the refusal and uses it up, so the mark serves one push. It comes
  // first in the condition so that it runs even when the name is refused too.
  if (refusedJobs_.erase(jobId) || !safeName) {
    if (!safeName) {
      ZTString shown = shownName;
      CFileDescriptor d = describe(&shown, &cookie);
      d.setBool(u"Receiver", false);
      notifyError(d.toXml(), kReceiving, cookie, 6);
      // The push is denied, so nothing later would take this folder entry out.
      itemFolders_.erase(jobId);
    }
    return denyCounted(event, cookie);
  }
  auto folder = itemFolders_.find(jobId);
  if (folder == itemFolders_.end()) {
    DP_LOG(ZTLogLevel::eWarning, u"%s - DPX_RECEIVE_REQUEST - no folder entry for job id %d", u"DataPipeManager::handlePipeEvent_()",
           jobId);
    return;
  }
  // Copied before the erase, which invalidates the iterator and drops the map's hold on the
  // directory.
  const Folder item = folder->second;
  itemFolders_.erase(folder);
  const ZTString target = item.shown + fromUtf8(name);
  pal::TreeEntry existing;
  bool accept = true;
  // The lookup goes through the directory opened in onItemFolder, not through a path string, so it
  // asks about the folder the file will be written to.
  if (pal::treeLookup(*item.dir, name, existing) && existing.exists) {
    auto entry = receiveEntries_.find(cookie);
    if (entry == receiveEntries_.end()) {
      DP_LOG(ZTLogLevel::eWarning, u"%s: Couldn't find entry for sendCookie '%d'", u"DataPipeManager::handlePipeEvent_()", cookie);
      return;
    }
    // Mode 3 skips the question and lasts for later files. Any other mode is cleared, so each
    // existing file needs a new answer.
    if (entry->second.mode != 3) {
      // Cleared first: the user's answer may come from within the notification.
      entry->second.mode = 0;
      accept = false;
      // The mutex is held during this call. It is recursive, so a listener that calls setOverWrite
      // on the same thread does not deadlock.
      notifyExists(target, cookie);
    }
  }
  if (!event.object->SetDestination(item.dir, name, target)) return;
  // When the user was asked, no answer goes to the pipe here; onPushPending gives it later. The
  // destination is already set by then.
  if (accept) event.pipe->AcceptPushRequest(true, true, 0);
}

void DataPipeManager::onPushPending(const ZTPipeEvent& event) {
  const int32_t cookie = static_cast<int32_t>(event.object->BatchId());
  std::lock_guard<std::recursive_mutex> lock(dataPipeMutex_);
  auto it = receiveEntries_.find(cookie);
  if (it == receiveEntries_.end()) {
    DP_LOG(ZTLogLevel::eWarning, u"%s ### couldn't find entry for batchID[%d] ###", u"DataPipeManager::handlePipeEvent_()", cookie);
    return;
  }
  // With mode 0 the user has not answered, and the push stays pending. Mode 1 denies it, and any
  // other value accepts it.
  if (it->second.mode == 0) return;
  if (it->second.mode == 1) return denyCounted(event, cookie);
  event.pipe->AcceptPushRequest(true, true, 0);
}

void DataPipeManager::handleReceiveEvent(const ZTPipeEvent& event) {
  const int32_t cookie = static_cast<int32_t>(event.object->BatchId());
  switch (event.code) {
    case DPX_RECEIVE_REQUEST: return onReceiveRequest(event);
    case DPX_PUSH_PENDING: return onPushPending(event);
    case DPX_STATUS: {
      std::lock_guard<std::recursive_mutex> lock(dataPipeMutex_);
      auto it = receiveEntries_.find(cookie);
      if (it == receiveEntries_.end()) return;
      // data[0] is added, so it is handled as the bytes since the last status, not as a running
      // total.
      it->second.bytesDone += event.data[0];
      notifyStatus(event.object->FilePath(), it->second.bytesDone, cookie, it->second.totalSize, it->second.filesDone, true);
      return;
    }
    case DPX_DONE: {
      DP_LOG(ZTLogLevel::eInfo, u"%s - DPX_DONE File - <%s>", u"DataPipeManager::handlePipeEvent_()",
             event.object->FilePath().c_str());
      std::lock_guard<std::recursive_mutex> lock(dataPipeMutex_);
      auto it = receiveEntries_.find(cookie);
      // The file is counted first and compared afterwards. denyCounted lowers totalFiles, so 3
      // announced files with one denied finish at the second DPX_DONE.
      if (it != receiveEntries_.end() && ++it->second.filesDone == it->second.totalFiles) {
        DP_LOG(ZTLogLevel::eDebug, u"%s - All files transferred from <%d>", u"DataPipeManager::handlePipeEvent_()", partnerId_);
        notifyIdentity(true, cookie, kReceiving);
      }
      return;
    }
    default: return;
  }
}

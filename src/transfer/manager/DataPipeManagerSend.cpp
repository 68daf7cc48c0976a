// The sending side of a manager: offer, build, announce, hand-over, cancels and progress.
#include <chrono>

#include "transfer/manager/DataPipeManager.h"
#include "transfer/records/FileTransferCommand.h"

using namespace datapipe;
namespace ftn = FileTransferNotification;

namespace {

// Paths travel with backslashes, whatever system the peer runs.
ZTString wireForm(const std::string& local) {
  std::string w = local;
  for (char& c : w)
    if (c == '/') c = '\\';
  return fromUtf8(w);
}

// The result keeps its trailing slash, and slashes at the end of the input are ignored: "/a/b/"
// gives "/a/". A path with no slash gives an empty string.
std::string parentOf(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

// Trailing slashes are dropped first, so "/a/b/" gives "b" and not an empty name.
std::string nameOf(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

void setFileTime(CFileDescriptor& d, int64_t seconds) {
  // Times before 1970 are raised to 0, because a negative value cast to unsigned would become a
  // huge one. The result is then passed on as its low and high 32 bits.
  const uint64_t t = fileTimeFromSeconds(static_cast<uint64_t>(seconds > 0 ? seconds : 0));
  d.setDateModified(static_cast<uint32_t>(t), static_cast<uint32_t>(t >> 32));
}

}  // namespace

// Returns once the work is queued; later failures reach the caller through the listener. The mutex
// is held throughout, so the task, which takes it too, cannot see the entry before its sources are
// complete.
ZTResult DataPipeManager::sendFiles(const std::list<ZTString>& paths, int32_t& sendCookie) {
  std::lock_guard<std::recursive_mutex> lock(dataPipeMutex_);
  sendCookie = nextSendCookie();
  SendEntry& entry = sendEntries_[sendCookie];
  for (const ZTString& p : paths) entry.sources.push_back(localPath(p));
  return queueTask(u"DataPipeManager::setRemoteTargetDirectoryTask", sendCookie, &DataPipeManager::setRemoteTargetDirectoryTask);
}

bool DataPipeManager::isSendCancelled(int32_t cookie) {
  std::lock_guard<std::recursive_mutex> lock(dataPipeMutex_);
  auto it = sendEntries_.find(cookie);
  // An unknown cookie counts as cancelled, so a build also stops when its entry has been erased.
  return it == sendEntries_.end() || it->second.state == 6;
}

void DataPipeManager::setSendState(int32_t cookie, int32_t state) {
  std::lock_guard<std::recursive_mutex> lock(dataPipeMutex_);
  auto it = sendEntries_.find(cookie);
  // State 6 means cancelled and is final: a step that finishes late cannot overwrite it.
  if (it != sendEntries_.end() && it->second.state != 6) it->second.state = state;
}

// Looks up every source before offering the list to the partner, so one unreadable path stops the
// whole offer. The files themselves are gathered later, in sendFilesTask.
void DataPipeManager::setRemoteTargetDirectoryTask(int32_t cookie) {
  std::vector<std::string> sources;
  {
    std::lock_guard<std::recursive_mutex> lock(dataPipeMutex_);
    auto it = sendEntries_.find(cookie);
    if (it == sendEntries_.end()) {
      DP_LOG(ZTLogLevel::eWarning, u"%s: Couldn't find send entry '%d'", u"DataPipeManager::setRemoteTargetDirectoryTask()", cookie);
      return;
    }
    // Copied so that the disk lookups and the wait for the pipe run without the mutex.
    sources = it->second.sources;
  }
  std::vector<ZTContainer> entries;
  for (const std::string& path : sources) {
    pal::TreeEntry info;
    if (!pal::pathLookup(path, info)) {
      const ZTString abs = wireForm(path);
      notifyError(describe(&abs, nullptr).toXml(), kSending, cookie, 1);
      DP_LOG(ZTLogLevel::eError, u"%s - attributes of <%s> unreadable", u"DataPipeManager::setRemoteTargetDirectoryTask()",
             abs.c_str());
      return;
    }
    ZTContainer e;
    ftn::setIsFolder(e, info.isDirectory);
    ftn::setFullPath(e, wireForm(path));
    entries.push_back(e);
  }
  CFileTransferSetDirectoryInfo offer;
  ftn::setSendCookie(offer, cookie);
  ftn::setFileEntries(offer, entries);
  ftn::setParticipantID(offer, localId_);
  if (waitOnPipeReady(kReadyWaitMs).isError()) {
    {
      std::lock_guard<std::recursive_mutex> lock(dataPipeMutex_);
      // The offer never went out, so the entry is removed and later calls with this cookie find
      // nothing.
      sendEntries_.erase(cookie);
    }
    notifyError(describe(nullptr, nullptr).toXml(), kSending, cookie, 2);
    return;
  }
  ZTString xml;
  offer.toXML(xml);
  sendPipeCommand(ftcmd::kOffer, xml);
}

// Walks a tree depth first, adding each folder to built before its contents. For "/a/b" holding a
// 10-byte file "c", built gets "/a/b/" and then "/a/b/c", files rises by 1 and total by 10. An
// error ends the whole walk, but items already added stay in built.
ZTResult DataPipeManager::addFolderEntries(const std::string& path, int64_t& total, int32_t& files, int32_t selection,
                                           std::vector<Item>& built, const std::string& sourceFolder, int32_t cookie) {
  // Checked again for every entry, so a cancel takes effect in the middle of a large tree.
  if (isSendCancelled(cookie)) return ztErrorAt(ZTError::eUserCanceled, ZT_HERE);
  pal::TreeEntry info;
  const ZTString abs = wireForm(path);
  if (!pal::pathLookup(path, info)) {
    notifyError(describe(&abs, &cookie).toXml(), kSending, cookie, 3);
    return ztErrorAt(ZTError::eIOError, ZT_HERE);
  }
  // Links are never followed: neither into another folder nor to a file elsewhere.
  if (info.isLink || (!info.isDirectory && !info.isRegular)) return ZTError::eNoError;
  Item item;
  item.local = path;
  item.descriptor.setJobId(nextJobId());
  item.descriptor.setSelectionId(selection);
  item.descriptor.setIsFolder(info.isDirectory);
  item.descriptor.setSourceFolder(wireForm(sourceFolder));
  if (info.isDirectory) {
    const std::string folder = path.back() == '/' ? path : path + "/";
    item.descriptor.setAbsName(wireForm(folder));
    built.push_back(item);
    std::vector<std::string> names;
    if (!pal::listFolder(folder, names)) {
      notifyError(describe(&abs, &cookie).toXml(), kSending, cookie, 3);
      return ztErrorAt(ZTError::eIOError, ZT_HERE);
    }
    for (const std::string& name : names) {
      // selection and sourceFolder are passed down unchanged, so everything under one chosen
      // folder shares them, while each entry draws its own job id.
      ZTResult r = addFolderEntries(folder + name, total, files, selection, built, sourceFolder, cookie);
      if (r.isError()) return r;
    }
    return ZTError::eNoError;
  }
  // The 64-bit size is kept on the item because the descriptor is given a 32-bit one; the totals
  // are added up from the item.
  item.size = info.size;
  item.descriptor.setAbsName(abs);
  item.descriptor.setSize(static_cast<uint32_t>(info.size));
  setFileTime(item.descriptor, info.mtimeSeconds);
  total += static_cast<int64_t>(info.size);
  ++files;
  built.push_back(item);
  return ZTError::eNoError;
}

void DataPipeManager::sendFilesTask(int32_t cookie) {
  std::vector<std::string> sources;
  {
    std::lock_guard<std::recursive_mutex> lock(dataPipeMutex_);
    auto it = sendEntries_.find(cookie);
    if (it == sendEntries_.end()) {
      DP_LOG(ZTLogLevel::eWarning, u"%s: Couldn't find entry for sendCookie '%d'", u"DataPipeManager::sendFilesTask()", cookie);
      return;
    }
    // A cancel may arrive before this task starts. Testing and setting the state under one lock
    // keeps it from being overwritten with 1.
    if (it->second.state == 6) return;
    it->second.state = 1;
    sources = it->second.sources;
  }
  if (sources.empty()) {
    DP_LOG(ZTLogLevel::eWarning, u"%s: Nothing to send for sendCookie '%d'", u"DataPipeManager::sendFilesTask()", cookie);
    return;
  }
  notifyPrepare(wireForm(sources.front()), cookie, kSending);
  std::vector<Item> built;
  int64_t total = 0;
  int32_t files = 0;
  for (const std::string& path : sources) {
    // One id is drawn for each source. A single file uses it as both job id and selection id; for
    // a folder it is only the selection id.
    const int32_t selection = nextJobId();
    pal::TreeEntry info;
    if (!pal::pathLookup(path, info)) {
      const ZTString abs = wireForm(path);
      notifyError(describe(&abs, &cookie).toXml(), kSending, cookie, 3);
      // An unreadable source ends the loop; the items built before it are still passed on below.
      break;
    }
    if (info.isDirectory) {
      if (addFolderEntries(path, total, files, selection, built, parentOf(path), cookie).isError()) break;
    } else if (info.isRegular) {
      Item item;
      item.local = path;
      item.size = info.size;
      item.descriptor.setJobId(selection);
      item.descriptor.setSelectionId(selection);
      item.descriptor.setIsFolder(false);
      item.descriptor.setSize(static_cast<uint32_t>(info.size));
      item.descriptor.setRelName(fromUtf8(nameOf(path)));
      setFileTime(item.descriptor, info.mtimeSeconds);
      item.descriptor.setAbsName(wireForm(path));
      item.descriptor.setSourceFolder(wireForm(parentOf(path)));
      built.push_back(item);
    }
  }
  if (waitOnPipeReady(kReadyWaitMs).isError()) {
    abortTransfers(true);
    std::shared_ptr<JDataPipe> pipe;
    {
      std::lock_guard<std::recursive_mutex> lock(dataPipeMutex_);
      // The pointer is copied under the lock so that the pipe is questioned without the manager's
      // mutex held.
      pipe = pipe_;
    }
    // A pipe the partner never answered is dropped, so that the next transfer opens afresh.
    if (!pipe || !pipe->IsInitialized()) shutdown();
    DP_LOG(ZTLogLevel::eWarning, u"%s - Unable to establish connection to participant <%d>", u"DataPipeManager::sendFilesTask()",
           partnerId_);
    notifyError(describe(nullptr, &cookie).toXml(), kSending, cookie, 2);
  }
  {
    std::lock_guard<std::recursive_mutex> lock(dataPipeMutex_);
    auto it = sendEntries_.find(cookie);
    // The entry may have gone during the build or the wait, so it is looked up again.
    if (it != sendEntries_.end()) it->second.built = std::move(built);
  }
  ZTResult r = notifyReceiverAndCreateRemoteFolders(cookie);
  if (r.isError()) ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
}

ZTResult DataPipeManager::notifyReceiverAndCreateRemoteFolders(int32_t cookie) {
  std::lock_guard<std::recursive_mutex> lock(dataPipeMutex_);
  auto it = sendEntries_.find(cookie);
  // Totals other than zero mean this batch was already counted; a second pass would queue and
  // count its items twice.
  if (it == sendEntries_.end() || it->second.totalBytes || it->second.totalFiles)
    return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  SendEntry& e = it->second;
  for (const Item& item : e.built) {
    e.queued.push_back(item);
    // Folders are queued but not counted: two folders and three 10-byte files give 3 files and 30
    // bytes.
    if (!item.descriptor.isFolder()) {
      ++e.totalFiles;
      e.totalBytes += static_cast<int64_t>(item.size);
    }
  }
  // An empty build, for example when only links were chosen inside no folder, queues no
  // announcement.
  if (e.queued.empty()) return ZTError::eNoError;
  return queueTask(u"DataPipeManager::notifyReceiverAndCreateRemoteFolders", cookie, &DataPipeManager::announceTask);
}

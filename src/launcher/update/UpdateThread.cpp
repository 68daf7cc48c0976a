#include "launcher/update/UpdateThread.h"

#include <cmath>
#include <limits>

#include "crypto/core/IHash.h"
#include "crypto/primitives/ZTOpensslHash.h"
#include "launcher/broker/BrokerInterface.h"
#include "pal/files/PalPrivateFiles.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/files/ZTDirectory.h"
#include "runtime/files/ZTFile.h"

namespace {

constexpr const char16_t* kPrivateFolder = u"tvq_update\\";
constexpr uint32_t kMd5ReadBytes = 16384;

class BrokerUpdateSource : public IUpdateSource {
 public:
  ZTResult getFileInfo(const ZTString& path, ZTContainer& reply) override {
    return BrokerInterface::getFileInfo(path, reply);
  }
  ZTResult getFile(const ZTString& path, int64_t offset, int32_t length, ZTMemBlock& data) override {
    // The broker's offsets are 32-bit: a file beyond that is refused, never wrapped.
    if (offset < 0 || offset > std::numeric_limits<int32_t>::max())
      return ztErrorAt(ZTError::eBadFormat, u"offset beyond what the broker serves", ZT_HERE);
    return BrokerInterface::getFile(path, static_cast<int32_t>(offset), length, data);
  }
};

bool updateYes(const ZTResult& r) { return r.getCode() == ZTStatus::eYes; }

// "FileSize" as the broker gives it (32-bit) or as a 64-bit value.
bool fileSize(const ZTContainer& record, int64_t& size) {
  int32_t small = 0;
  if (!record.getInt64(u"FileSize", size).isError()) return true;
  if (record.getInt32(u"FileSize", small).isError()) return false;
  size = small;
  return true;
}

bool checksumMatches(const ZTString& actual, const ZTContainer& record) {
  ZTString expected;
  if (record.getString(u"FileChecksum", expected).isError() || expected.empty()) return false;
  return actual.compareNoCase(expected).getCode() == ZTStatus::eEqualTo;
}

}  // namespace

std::shared_ptr<IUpdateSource> brokerUpdateSource() { return std::make_shared<BrokerUpdateSource>(); }

const std::vector<const char16_t*>& UpdateThread::folderKeys() {
  static const std::vector<const char16_t*> keys{u"LocalAppData", u"UserProfile", u"WinDir", u"OsTempDir"};
  return keys;
}

UpdateThread::UpdateThread(const char16_t* name, std::shared_ptr<IUpdateSource> source)
    : ZTThread(name, ZTComMode::eMultiThreaded), source_(std::move(source)) {}

UpdateThread::~UpdateThread() { stopAndJoin(60000); }

void UpdateThread::stopAndJoin(int32_t ms) {
  stop();
  interrupt();
  const ZTResult r = join(ms, false, false);
  if (r.isError()) r.logWarning(u"%s - join failed", u"UpdateThread::stopAndJoin()");
}

ZTString UpdateThread::localFileName(const ZTString& brokerPath, int32_t build) {
  const int32_t slash = brokerPath.reverseFind(u"/");
  ZTString name = slash >= 0 ? brokerPath.substr(slash + 1) : brokerPath;
  const int32_t dot = name.reverseFind(u".");
  ZTString suffix;
  suffix.format(u"_%d", build);
  name.insert(dot >= 0 ? dot : name.length(), suffix.c_str());
  return name;
}

ZTResult UpdateThread::md5OfFile(const ZTString& path, ZTString& hex) {
  std::shared_ptr<IHash> md5;
  ZTResult r = ZTMd5::create(md5);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTFile file;
  r = file.open(path, ZTFileAccess::eRead, ZTFileDisposition::eOpenExisting, 0, ZTFileShare::eRead);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTMemBlock block;
  block.resize(kMd5ReadBytes);
  for (;;) {
    uint32_t count = 0;
    bool end = false;
    r = file.read(block.data(), kMd5ReadBytes, &end, &count);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    if (count == 0) break;
    ZTMemBlock piece(block.data(), count);
    ZTMemReader reader(&piece);
    if (md5->update(reader) > ZTError::eNoError) return ztErrorAt(ZTError::eSomeError, ZT_HERE);
    if (end) break;
  }
  ZTMemBlock digest;
  ZTMemWriter writer(&digest);
  if (md5->finish(writer) > ZTError::eNoError) return ztErrorAt(ZTError::eSomeError, ZT_HERE);
  digest.resize(writer.position());
  r = digest.toHex(hex);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  hex.toLower();
  return ZTError::eNoError;
}

ZTResult UpdateThread::downloadFile(const ZTContainer& record, int64_t before, int64_t total,
                                    const ZTString& localPath) {
  ZTString name;
  int64_t size = 0;
  if (record.getString(u"FileName", name).isError() || !fileSize(record, size) || size < 0 || total <= 0)
    return ztErrorAt(ZTError::eBadFormat, u"file record without name or size", ZT_HERE);
  if (isStopping()) return ZTThreadError::eCanceled;
  ZTFile file;
  ZTResult r = file.open(localPath, ZTFileAccess::eWrite, ZTFileDisposition::eCreateAlways, 0, ZTFileShare::eRead);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  std::shared_ptr<IHash> md5;
  r = ZTMd5::create(md5);
  int64_t offset = 0;
  while (!r.isError()) {
    ZTMemBlock block;
    r = source_->getFile(name, offset, kChunkBytes, block);
    if (r.isError()) break;
    if (isStopping()) {
      r = ZTThreadError::eCanceled;
      break;
    }
    // An empty chunk before the end would never end the loop; a larger one than asked for is
    // not what was asked for.
    if (block.size() == 0 || block.size() > static_cast<uint32_t>(kChunkBytes) ||
        offset + static_cast<int64_t>(block.size()) > size) {
      r = ztErrorAt(ZTError::eIOError, u"the download sent an empty or oversized chunk", ZT_HERE);
      break;
    }
    uint32_t written = 0;
    r = file.write(block.data(), block.size(), &written);
    if (r.isError()) break;
    if (written != block.size()) {
      r = ztErrorAt(ZTError::eIOError, ZT_HERE);
      break;
    }
    ZTMemReader reader(&block);
    if (md5->update(reader) > ZTError::eNoError) {
      r = ztErrorAt(ZTError::eSomeError, ZT_HERE);
      break;
    }
    offset += block.size();
    downloadProgress(static_cast<int32_t>(static_cast<float>(before + offset) / static_cast<float>(total) * 100.0f));
    if (offset >= size) r = ZTError::eEnd;
  }
  file.close();
  if (r.getCode() == ZTError::eNoError || r.getCode() == ZTError::eEnd) {
    ZTMemBlock digest;
    ZTMemWriter writer(&digest);
    ZTString hex;
    if (md5->finish(writer) > ZTError::eNoError) return ztErrorAt(ZTError::eSomeError, ZT_HERE);
    digest.resize(writer.position());
    digest.toHex(hex);
    hex.toLower();
    if (!checksumMatches(hex, record))
      return ZTResult(ZTError::eBadFormat, u"%s - file checksum does not match expected", u"UpdateThread::downloadFile()");
    return ZTError::eNoError;
  }
  const ZTResult removed = ZTFile::remove(localPath);
  if (removed.isError()) removed.logError();
  r.appendMessage(u"Failed to download \"%s\"", name.c_str());
  return r;
}

ZTResult UpdateThread::orderedFolders(const ZTString& firstName, std::vector<ZTString>& out) {
  ZTContainer folders;
  ZTResult r = getDownloadFolders(folders);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  std::vector<ZTString> holding;
  std::vector<ZTString> others;
  for (const char16_t* key : folderKeys()) {
    ZTString base;
    if (folders.getString(key, base).isError() || base.empty()) continue;
    if (!updateYes(ZTDirectory::exists(base)) && ZTDirectory::createPath(base).isError()) continue;
    ZTString folder = base + kPrivateFolder;
    if (!pal::ensurePrivateDirectory(std::u16string(folder.c_str()))) continue;
    (updateYes(ZTFile::exists(folder + firstName)) ? holding : others).push_back(folder);
  }
  out = holding;
  out.insert(out.end(), others.begin(), others.end());
  return ZTError::eNoError;
}

ZTResult UpdateThread::downloadAll(const std::vector<ZTContainer>& records, int64_t total, int32_t build,
                                   ZTString& folderUsed) {
  ZTString firstPath;
  if (records.empty() || total <= 0 || records.front().getString(u"FileName", firstPath).isError())
    return ztErrorAt(ZTError::eBadFormat, u"nothing to download", ZT_HERE);
  for (const ZTContainer& record : records) {
    int64_t size = 0;
    if (!fileSize(record, size) || size < 0) return ztErrorAt(ZTError::eBadFormat, u"bad file size", ZT_HERE);
  }
  std::vector<ZTString> folders;
  ZTResult r = orderedFolders(localFileName(firstPath, build), folders);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  downloadStarted();
  r = ztErrorAt(ZTError::eNotFound, u"no download folder", ZT_HERE);
  for (const ZTString& folder : folders) {
    int64_t count = 0;
    bool complete = true;
    for (const ZTContainer& record : records) {
      ZTString path;
      int64_t size = 0;
      record.getString(u"FileName", path);
      fileSize(record, size);
      const ZTString local = folder + localFileName(path, build);
      ZTString hex;
      if (updateYes(ZTFile::exists(local)) && !md5OfFile(local, hex).isError() && checksumMatches(hex, record)) {
        r = ZTError::eNoError;
      } else {
        ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Trying to download '%s'", local.c_str());
        r = downloadFile(record, count, total, local);
      }
      if (r.getCode() == ZTThreadError::eCanceled) {
        downloadEnded();
        return r;
      }
      if (r.isError()) {
        complete = false;
        break;
      }
      count += size;
    }
    if (complete) {
      folderUsed = folder;
      break;
    }
  }
  downloadEnded();
  return r;
}

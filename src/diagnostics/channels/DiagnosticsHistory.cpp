#include "diagnostics/channels/DiagnosticsHistory.h"
#include "diagnostics/DiagnosticsLog.h"

#include "pal/files/PalFiles.h"
#include "pal/files/PalPrivateFiles.h"
#include "runtime/core/ZTLog.h"

namespace {

constexpr int32_t kCommonAppData = 35;
constexpr const char16_t* kFolders[] = {u"Orvane\\", u"Tessaly\\", u"TVQTemp_Dir\\"};
constexpr const char16_t* kSuffix = u"_D345F19C-060B-4b3b-A3AF-5EF40E269363.tmp";

std::u16string commonFolder() {
  std::u16string folder;
  if (!pal::specialFolderPath(kCommonAppData, true, folder)) {
    ztLog(ZTLogLevel::eError, nullptr, kDiagnosticsLogCategory, u"%s - failed to get path to store the file", u"getTempFilePath()");
    return std::u16string();
  }
  if (folder.empty() || folder.back() != u'\\') folder += u'\\';
  return folder;
}

std::u16string folderOf(const std::u16string& path) { return path.substr(0, path.find_last_of(u'\\') + 1); }

}  // namespace

std::vector<ZTMemBlock> DiagnosticsHistory::walk(const uint8_t* bytes, size_t size, uint64_t budget) {
  std::vector<ZTMemBlock> blocks;
  uint64_t end = size;
  uint64_t taken = 0;
  while (end >= 4) {
    const uint8_t* at = bytes + end - 4;
    const uint64_t length = uint64_t{at[0]} | uint64_t{at[1]} << 8 | uint64_t{at[2]} << 16 | uint64_t{at[3]} << 24;
    if (length + taken > budget || length > end - 4) break;
    blocks.insert(blocks.begin(), ZTMemBlock(bytes + end - 4 - length, static_cast<uint32_t>(length)));
    taken += length;
    end -= length + 4;
  }
  return blocks;
}

std::u16string DiagnosticsHistory::pathFor(uint64_t sessionId) {
  std::u16string path = commonFolder();
  if (path.empty()) return path;
  for (const char16_t* folder : kFolders) path += folder;
  const std::string id = std::to_string(sessionId);
  path += u"PQT_";
  path += std::u16string(id.begin(), id.end());
  path += kSuffix;
  return path;
}

ZTResult DiagnosticsHistory::append(const ZTMemBlock& block) {
  ztLog(ZTLogLevel::eDebug, nullptr, kDiagnosticsLogCategory, u"%s - _historyFileName='%s'",
        u"CDiagnosticsServerChannel::openHistoryForWrite()", path_.c_str());
  if (path_.empty()) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  // Each level of the folder is made owner-only, so no other user can plant anything inside.
  std::u16string folder = folderOf(path_);
  std::u16string level = commonFolder();
  if (level.empty() || folder.compare(0, level.size(), level) != 0) return ztErrorAt(ZTError::eNoAccess, ZT_HERE);
  for (const char16_t* part : kFolders) {
    level += part;
    if (!pal::ensurePrivateDirectory(level.substr(0, level.size() - 1))) return ztErrorAt(ZTError::eNoAccess, ZT_HERE);
  }
  std::vector<uint8_t> content;
  if (!pal::readPrivateFile(path_, content)) content.clear();
  const uint32_t size = block.size();
  content.insert(content.end(), block.data(), block.data() + size);
  const uint8_t length[4] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                             static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
  content.insert(content.end(), length, length + 4);
  if (!pal::writePrivateFile(path_, content.data(), content.size())) {
    ztLog(ZTLogLevel::eError, nullptr, kDiagnosticsLogCategory, u"%s - Failed to open history file for write",
          u"CDiagnosticsServerChannel::openHistoryForWrite()");
    return ztErrorAt(ZTError::eIOError, ZT_HERE);
  }
  return ZTError::eNoError;
}

ZTResult DiagnosticsHistory::read(std::vector<ZTMemBlock>& blocks) const {
  blocks.clear();
  if (path_.empty()) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  std::vector<uint8_t> content;
  if (!pal::readPrivateFile(path_, content)) {
    ztLog(ZTLogLevel::eDebug, nullptr, kDiagnosticsLogCategory, u"%s - Failed to open history file for read",
          u"CDiagnosticsServerChannel::openHistoryForRead()");
    return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  }
  blocks = walk(content.data(), content.size());
  return ZTError::eNoError;
}

void DiagnosticsHistory::remove() {
  if (!path_.empty()) pal::deleteFile(path_);
}

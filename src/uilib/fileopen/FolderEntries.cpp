#include "uilib/fileopen/FolderEntries.h"

#include <algorithm>

#include "pal/files/PalFiles.h"
#include "pal/gui/PalGuiFileIcons.h"
#include "pal/gui/PalGuiListView.h"
#include "pal/gui/PalGuiWindow.h"

namespace uilib {

namespace {

char16_t folded(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool beforeWithoutCase(const FolderEntry& a, const FolderEntry& b) {
  if (a.folder != b.folder) return a.folder;
  return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                      [](char16_t x, char16_t y) { return folded(x) < folded(y); });
}

// The length of "C:\" at the start of a full path; 0 for others.
size_t rootLength(std::u16string_view path) {
  return path.size() >= 3 && path[1] == u':' && (path[2] == u'\\' || path[2] == u'/') ? 3 : 0;
}

}  // namespace

std::vector<FolderEntry> readFolderEntries(std::u16string_view folder, std::u16string_view pattern, bool foldersOnly) {
  std::vector<FolderEntry> entries;
  pal::FileFind find;
  pal::FindData data;
  for (bool more = find.first(pathInFolder(folder, u"*"), data); more; more = find.next(data)) {
    if (data.name == u"." || data.name == u"..") continue;
    if (data.attributes & pal::file::FILE_ATTRIBUTE_HIDDEN_) continue;
    const bool isDir = (data.attributes & pal::file::FILE_ATTRIBUTE_DIRECTORY_) != 0;
    if (!isDir && (foldersOnly || !pal::matchesPattern(data.name, pattern))) continue;
    entries.push_back({data.name, isDir});
  }
  std::sort(entries.begin(), entries.end(), beforeWithoutCase);
  return entries;
}

std::u16string parentFolder(std::u16string_view folder) {
  std::u16string path(folder);
  while (path.size() > std::max<size_t>(rootLength(path), 1) && (path.back() == u'\\' || path.back() == u'/'))
    path.pop_back();
  const size_t cut = path.find_last_of(u"\\/");
  if (cut == std::u16string::npos) return path;
  return cut + 1 <= rootLength(path) ? path.substr(0, rootLength(path)) : path.substr(0, cut);
}

std::u16string pathInFolder(std::u16string_view folder, std::u16string_view name) {
  std::u16string path(folder);
  if (!path.empty() && path.back() != u'\\' && path.back() != u'/') path += u'\\';
  path += name;
  return path;
}

bool isFolder(std::u16string_view path) {
  const uint32_t attributes = pal::getFileAttributes(path);
  return attributes != pal::file::INVALID_FILE_ATTRIBUTES_ && (attributes & pal::file::FILE_ATTRIBUTE_DIRECTORY_);
}

std::vector<UserPlace> userPlaces() {
  const struct {
    pal::UserPlace place;
    const char16_t* label;
    pal::FileIcon icon;
  } known[] = {{pal::UserPlace::eHome, u"Home", pal::FileIcon::eHome},
               {pal::UserPlace::eDesktop, u"Desktop", pal::FileIcon::eDesktop},
               {pal::UserPlace::eDocuments, u"Documents", pal::FileIcon::eDocuments},
               {pal::UserPlace::eDownloads, u"Downloads", pal::FileIcon::eDownloads}};
  std::vector<UserPlace> places;
  for (const auto& k : known) {
    std::u16string path;
    if (pal::userPlacePath(k.place, path)) places.push_back({k.label, path, static_cast<int32_t>(k.icon)});
  }
  places.push_back({u"Local Disk (C:)", u"C:\\", static_cast<int32_t>(pal::FileIcon::eDrive)});
  return places;
}

void showEntries(pal::WindowHandle list, const std::vector<FolderEntry>& entries) {
  pal::sendMessage(list, pal::win32::LVM_DELETEALLITEMS_, 0, 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    pal::ListViewItem item;
    item.item = static_cast<int32_t>(i);
    item.text = entries[i].name;
    item.image = static_cast<int32_t>(pal::fileIconFor(entries[i].name, entries[i].folder));
    item.param = static_cast<int64_t>(i);
    pal::sendMessage(list, pal::win32::LVM_INSERTITEMW_, 0, reinterpret_cast<intptr_t>(&item));
  }
}

void showPlaces(pal::WindowHandle list, const std::vector<UserPlace>& places) {
  pal::sendMessage(list, pal::win32::LVM_DELETEALLITEMS_, 0, 0);
  for (size_t i = 0; i < places.size(); ++i) {
    pal::ListViewItem item;
    item.item = static_cast<int32_t>(i);
    item.text = places[i].label;
    item.image = places[i].icon;
    item.param = static_cast<int64_t>(i);
    pal::sendMessage(list, pal::win32::LVM_INSERTITEMW_, 0, reinterpret_cast<intptr_t>(&item));
  }
}

}  // namespace uilib

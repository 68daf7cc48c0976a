// What the file dialog and the folder picker show of the file system: a folder's entries as a
// user expects them (no hidden ones, folders first, each group by name without case), the
// user's places, and the list and tree rows made from them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pal/window/PalWindow.h"

namespace uilib {

struct FolderEntry {
  std::u16string name;
  bool folder = false;
};

// The entries of `folder`; files only when they match `pattern` (folders always), none with
// `foldersOnly`. Empty for a folder that cannot be read.
std::vector<FolderEntry> readFolderEntries(std::u16string_view folder, std::u16string_view pattern, bool foldersOnly);
// "C:\a\b" → "C:\a", "C:\a" → "C:\"; a drive root stays.
std::u16string parentFolder(std::u16string_view folder);
// The folder and the name with one "\" between them.
std::u16string pathInFolder(std::u16string_view folder, std::u16string_view name);
// Whether `path` names an existing folder.
bool isFolder(std::u16string_view path);

struct UserPlace {
  std::u16string label;
  std::u16string path;
  int32_t icon = 0;  // a pal::FileIcon
};
// Home, Desktop, Documents and Downloads where they exist, then the drive C:.
std::vector<UserPlace> userPlaces();

// Replaces the rows of list view `list` by `entries` (param: the entry's index, image: its icon).
void showEntries(pal::WindowHandle list, const std::vector<FolderEntry>& entries);
// Replaces the rows of list view `list` by the places (param: the place's index).
void showPlaces(pal::WindowHandle list, const std::vector<UserPlace>& places);

}  // namespace uilib

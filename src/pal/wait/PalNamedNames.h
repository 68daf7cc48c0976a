// Names of named objects and the folders that hold their segments (PalNamedObjects.cpp only).
//
// Each user's session objects live in a folder of its own, "/dev/shm/tvq.<root tag>.u<uid>", mode
// 0700 and owned by that user; the machine's (Global\) objects live in
// "/dev/shm/tvq.<root tag>.g", mode 0755 and owned by the run root's owner (root for "/"), so only
// that owner creates Global\ objects. A process that root started as another user makes its
// Global\ objects in "/dev/shm/tvq.<root tag>.g.u<uid>", mode 0755, which root made for that user
// before the start; it finds the machine's objects first. A folder with another owner or with
// looser modes is never used: the run root's owner (or root) moves it aside and makes its own;
// anyone else is refused with ERROR_ACCESS_DENIED_.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pal::detail {

struct ResolvedName {
  std::string file;  // the segment's file name inside its folder
  std::string rest;  // the name after its scope prefix
  bool global = false;
};

// 0 or the Windows error for a malformed name.
uint32_t resolveName(std::string_view name, ResolvedName& out);

struct Folder {
  explicit Folder(int fd, uid_t owner, std::string path) : fd(fd), owner(owner), path(std::move(path)) {}
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const int fd;
  const uid_t owner;  // every segment in it must belong to this user
  const std::string path;
};

// The folder of the scope, checked; made when `create` and missing. Null with the Windows error
// in `error` (ERROR_FILE_NOT_FOUND_ when it does not exist and is not to be made).
std::shared_ptr<Folder> openFolder(bool global, bool create, uint32_t& error);
// The machine folder of this process's own user (see above), checked; never made here. Null with
// ERROR_ACCESS_DENIED_ when root did not prepare it.
std::shared_ptr<Folder> openUserGlobalFolder(uint32_t& error);
// Whether this process makes its Global\ objects somewhere else than the machine's folder.
bool globalIsNotMine();

std::string segmentPrefix();
std::string folderPath(bool global);
std::string userGlobalFolderPath(uint32_t uid);

}  // namespace pal::detail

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
//
// Nothing outlives its processes: the last handle of an object removes its segment, and a folder
// its owner could make again is removed with its last segment. Whoever finds a folder gone under
// it makes it anew. The first use in a process sweeps what ended processes left in this user's
// folders (segments nobody holds, half-built ones of dead creators, folders left empty).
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
  explicit Folder(int fd, uid_t owner, std::string path, bool removable = false)
      : fd(fd), owner(owner), path(std::move(path)), removable(removable) {}
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const int fd;
  const uid_t owner;  // every segment in it must belong to this user
  const std::string path;
  const bool removable;  // this process could make it again, so it goes once empty
};

// An open-file-description lock on byte 0 of a segment; 0 or the errno. Every holder of an object
// keeps it shared; the kernel lets go of it when the process ends.
int segmentLock(int fd, short type, bool block);
// Held while an object is made or opened in the folder, so that its removal waits; false when
// it was removed after it was opened (nothing is held then).
bool enterFolder(const Folder& folder);
void leaveFolder(const Folder& folder);
// Removes the folder when it is empty, nobody is in it and this process may make it again.
void removeIfEmpty(const Folder& folder);
// Once per process: removes what ended processes left in this user's folders.
void sweepLeftoversOnce();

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

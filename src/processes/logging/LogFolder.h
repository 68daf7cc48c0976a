// The log folder: the log files of one run of the product lie in a run folder of their own
// ("log<hex>.tmp") under the folder <log root>, <sub-folder ("OrvaneLogs")>, <product folder>,
// "309", each followed by "\" (Windows form). The log root is the temporary folder unless set,
// the product folder "Tessaly Ondrel" unless set. Each run of the service or the installer makes
// a run folder and keeps the newest 20.
//
// Safety. Root's logs never land in a folder that another user controls: while the process runs
// as root, a log root not owned by root is passed over for the temporary folder, and a level of
// the layout that exists but belongs to someone else fails the lookup. Pruning counts and deletes
// only real folders: a link in the logs folder is neither counted nor followed, and deleting a
// run folder removes links inside it, never what they point to.
//
// All functions answer false (or leave the out path empty) and report nothing.
#pragma once

#include <cstdint>

#include "runtime/core/ZTString.h"

// Copies the text; null clears it.
void setLogRoot(const char16_t* root);
void setLogProductFolder(const char16_t* name);

// The layout's path with `subFolder` in place of "OrvaneLogs", each missing level made. Ends
// with "\".
bool getLogFolder(const char16_t* subFolder, ZTString& path);
bool getLogsFolder(ZTString& path);

// The oldest (or, with `newest`, the newest; the later listed on equal times) of the folders
// named "<prefix>*" in `parent` (ending with "\"), by last-write time, and how many there are.
// False when nothing matches; true with count 0 (and the path untouched) for matches that are no
// folders.
bool findRunFolder(const ZTString& parent, const char16_t* prefix, bool newest, ZTString& path, int32_t& count);
// A new empty folder with a unique name "<prefix><hex>.tmp" in `parent`; the path ends with "\".
bool makeRunFolder(const ZTString& parent, const char16_t* prefix, ZTString& path);
// Deletes a folder (path ending with "\") and what it holds; false for a link.
bool deleteFolder(const ZTString& path);
// Deletes the oldest run folders until at most `keep` are left.
bool pruneRunFolders(const ZTString& parent, const char16_t* prefix, int32_t keep);

bool getNewestLogRunFolder(ZTString& path);
bool pruneLogRunFolders(int32_t keep);
// Makes a run folder in the logs folder and grants the administrators read and write access.
void createLogRunFolder(ZTString& path);

// Widens the access to a file or folder for an account: mode 0 read and execute, mode 1 read and
// write (execute on folders). The administrators (root here) reach every file already, so their
// grant changes nothing and answers false, as for an entry already present. Everyone gets the
// permission bits of other users, except inside the logs folder: log files are never opened to
// every user. False for another mode, another account or when nothing changed.
bool grantAccess(const ZTString& path, int32_t mode, const ZTString& sid);
bool getAdministratorsSid(ZTString& sid);
bool getEveryoneSid(ZTString& sid);

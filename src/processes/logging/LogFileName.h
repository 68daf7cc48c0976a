// The naming rules of the system's log file.
//
// resolveLogFileName: a name without a folder lies in the executable's folder; with rotation,
// "X.log" becomes the first free of "X_00.log" to "X_99.log" (a base name holding "%" is taken as
// the pattern itself), and the file of the next index is deleted so that the next run finds it
// free. 2005 for an empty name, 2008 when nothing is left.
//
// placeInLogFolder: the rule for names that arrive from other processes: a bare name lies in the
// log folder, and a name whose folder is another one (climbing out with ".." included) is
// refused with 2006, so that no process can make the service write or move its file elsewhere.
#pragma once

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

ZTResult resolveLogFileName(const ZTString& name, bool rotation, ZTString& resolved);
// `folder` ends with "\".
ZTResult placeInLogFolder(const ZTString& name, const ZTString& folder, ZTString& placed);
// A path's file name (after its last "\" or "/") up to its first ".".
ZTString fileNameUpToFirstDot(const ZTString& path);
// "_%02u" with a process index above 0 ("_02", "_12", "_123"); empty otherwise.
ZTString processIndexSuffix(int32_t index);
// The full Windows form of a folder, ending with "\"; empty when it has none.
ZTString fullFolderName(const ZTString& folder);

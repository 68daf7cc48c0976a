/*
 * Works out the log name from the start parameters and the executable path, then hands it to the
 * runtime logger. The constructor settles the directory first and calls init, which gets the name
 * from logNameFor.
 */
#include "processes/logging/CLogFileCreator.h"

#include "processes/logging/LogFileName.h"
#include "processes/plugins/ProcessCommandLine.h"
#include "runtime/core/ZTLog.h"
#include "runtime/files/ZTDirectory.h"
#include "runtime/files/ZTFileSpec.h"
#include "runtime/processes/ZTProcess.h"

CLogFileCreator::CLogFileCreator(bool useExecutableFolder) {
  if (useExecutableFolder) {
    ZTString exe;
    ZTProcess::getExecutablePath(exe);
    const ZTString folder = ZTFileSpec::getPart(ZTFileSpec::eRootAndDirectories, exe);
    // The current directory is process-wide, so relative paths used later resolve against this
    // folder.
    ZTDirectory::setCurrentDirectory(folder);
    init(folder);
    return;
  }
  ZTString current;
  const ZTResult r = ZTDirectory::getCurrentDirectory(current);
  if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
  init(u".");
}

void CLogFileCreator::init(const ZTString& directory) {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - log dir: %s", u"CLogFileCreator::init()", directory.c_str());
  ZTString exe;
  ZTProcess::getExecutablePath(exe);
  const ZTString name = logNameFor(exe);
  ztSetLogExecutableName(name.c_str());
}

ZTString CLogFileCreator::logNameFor(const ZTString& executablePath) {
  ZTString name = processParameter(u"ModuleName");
  if (name.empty()) name = fileNameUpToFirstDot(executablePath);
  const ZTString index = processParameter(u"Index");
  int32_t value = 0;
  // An index that does not parse leaves the name unchanged. With "ModuleName" host and "Index" 3
  // the result is host_03.
  if (!index.empty() && !index.toInt32(value).isError()) name += processIndexSuffix(value);
  return name;
}

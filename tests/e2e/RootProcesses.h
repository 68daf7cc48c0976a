// The processes a test started under its system root: waiting for one to end, and finding the
// live ones that run a program of a folder, so that a test can check what is running and kill
// what a failed test left behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pal/files/PalFiles.h"
#include "pal/process/PalProcess.h"
#include "pal/text/PalText.h"
#include "pal/wait/PalWait.h"

namespace e2e {

// The exit code once the process ended within `waitMs`; else -1, and it is terminated. The handle
// is closed either way.
inline int64_t finish(pal::Handle process, uint32_t waitMs) {
  int64_t code = -1;
  uint32_t exit = 0;
  if (pal::waitOne(process, waitMs) == pal::win32::WAIT_OBJECT_0_ && pal::processExitCode(process, exit))
    code = exit;
  else
    pal::terminateProcess(process, 1);
  pal::closeHandle(process);
  return code;
}

// Running now: a process that has ended is not, even while it is not yet reaped.
inline bool alive(int32_t pid) {
  const pal::Handle h = pal::openProcess(pid);
  if (!h) return false;
  const bool running = pal::waitOne(h, 0) == pal::win32::WAIT_TIMEOUT_;
  pal::closeHandle(h);
  return running;
}

// The live processes whose program lies under `folder` (a path of the file system, which the
// process list shows mapped) and whose path ends in `name` ("" for all of them).
inline std::vector<int32_t> programPids(const std::string& folder, const std::string& name) {
  std::u16string mapped;
  std::vector<pal::ProcessEntry> all;
  std::vector<int32_t> found;
  if (!pal::unmapPath(folder, mapped) || !pal::listProcesses(all)) return found;
  const std::u16string ending = pal::utf8ToUtf16(name);
  for (const auto& p : all) {
    const bool ends =
        p.path.size() >= ending.size() && p.path.compare(p.path.size() - ending.size(), ending.size(), ending) == 0;
    if (p.path.rfind(mapped, 0) == 0 && ends && alive(p.pid)) found.push_back(p.pid);
  }
  return found;
}

}  // namespace e2e

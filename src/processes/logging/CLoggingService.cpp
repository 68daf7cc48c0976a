/*
 * Turns lines from many processes into one size-limited file and an optional remote stream. log
 * formats on the caller's thread and queues one task per destination; the workerThread methods
 * then do the slow work on their own threads. queueLock_ guards the queueing and the file thread's
 * pointer, while the open file and its size count belong to the file thread once start has
 * launched it. setLogFileName checks a name on the caller's thread and queues the rename behind
 * the lines already waiting. flush ends file writing, so later lines no longer reach the file.
 */
#include "processes/logging/CLoggingService.h"

#include "pal/wait/PalWait.h"
#include "processes/logging/LogFileName.h"
#include "processes/plugins/ProcessCommandLine.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/files/ZTDirectory.h"
#include "runtime/files/ZTFile.h"
#include "runtime/files/ZTFileSpec.h"
#include "runtime/startup/ZTRuntimeGlobals.h"
#include "runtime/threads/ZTTask.h"

// One line's fields, unformatted, because the remote receiver takes them separately. It is shared
// by pointer, so queueing the task does not copy the strings.
struct CLoggingService::RemoteLine {
  int32_t level;
  ZTString time, name, context, text;
  int32_t index;
};

namespace {

constexpr int32_t kRemoteFlushMs = 30000;
constexpr int32_t kFileFlushMs = 10000;
constexpr int32_t kFlushJoinMs = 5000;
constexpr int32_t kEndDrainMs = 5000;
constexpr int32_t kEndJoinMs = 1000;

// The lock and the name are function-local statics, created on first use, so they work even when
// called during static initialisation.
std::mutex& currentNameLock() {
  static std::mutex lock;
  return lock;
}
ZTString& currentName() {
  static ZTString name;
  return name;
}
void setCurrentLogFileName(const ZTString& name) {
  std::lock_guard<std::mutex> g(currentNameLock());
  currentName() = name;
}

// The file's bytes as counted from the text: UTF-8 units, and the carriage return the file puts
// before each line feed.
uint64_t countedSize(const ZTString& text) {
  uint64_t n = 0;
  for (int32_t i = 0; i < text.length(); ++i) {
    const char16_t u = text[i];
    // Example: "é" and a line feed count 2 + 2 = 4 bytes. Each half of a surrogate pair counts 3,
    // so a pair counts 6 where UTF-8 takes 4 and the total errs on the high side.
    n += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
    if (u == u'\n') ++n;
  }
  return n;
}

// Lines that a writer thread logs itself (its tasks carry "<thread>(task)(id)") are not handed
// back to that writer.
bool loggedBy(const ZTString& context, const char16_t* threadName) {
  if (context == threadName) return true;
  // The bracket keeps longer thread names apart: "LogFileWriter(task)(7)" matches,
  // "LogFileWriter2" does not.
  return context.startsWith(ZTString(threadName) + u"(") == ZTStatus::eYes;
}

ZTString defaultLogFileName() {
  ZTString folder;
  ZTDirectory::getTempPath(folder);
  ZTString name;
  // The format puts no separator between folder and name, so the folder must end with one. Process
  // 4711 gets commagent4711.log.
  name.format(u"%scommagent%u.log", folder.c_str(), pal::currentProcessId());
  return name;
}

// The task keeps a plain pointer to the service, so the service must outlive its queued tasks.
template <class Argument>
std::shared_ptr<ZTTask> methodTask(uint32_t id, CLoggingService* target, void (CLoggingService::*method)(Argument),
                                   Argument argument) {
  return std::make_shared<ZTMethodTask<CLoggingService, Argument>>(static_cast<int32_t>(id), target, method,
                                                                   std::move(argument));
}

}  // namespace

CLoggingService::CLoggingService(std::shared_ptr<ILogLineReceiver> remoteLogger)
    : remoteLogger_(std::move(remoteLogger)) {
  start(processParameter(u"LogName"), true);
}

CLoggingService::~CLoggingService() {
  // The remote thread ends before remoteLogger_ is reset, because its tasks call through that
  // pointer. A thread that was never started, or that flush has taken, is skipped.
  endThread(remoteThread_, kEndDrainMs, kEndJoinMs);
  endThread(fileThread_, kEndDrainMs, kEndJoinMs);
  remoteLogger_.reset();
}

void CLoggingService::endThread(std::unique_ptr<ZTWorkerThread>& thread, int32_t drainMs, int32_t joinMs) {
  if (!thread) return;
  thread->waitForQueuedTasks(drainMs, false);
  thread->stop();
  const ZTResult r = thread->joinElseTerminate2(joinMs, false, joinMs);
  if (r.isError()) {
    // The thread may still run in the object: it is left alive rather than destroyed under it.
    ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
    (void)thread.release();
  }
  // Does nothing after the release above; otherwise it destroys the joined thread.
  thread.reset();
}

void CLoggingService::start(const ZTString& name, bool rotation) {
  ZTString chosen;
  // A usable start name is final: nameFixed_ makes later setLogFileName calls refuse. The default
  // name leaves the flag clear, so one change remains possible.
  if (!name.empty() && !resolveLogFileName(name, rotation, chosen).isError())
    nameFixed_ = true;
  else
    chosen = defaultLogFileName();
  const ZTString logPath = processParameter(u"LogPath");
  logFolder_ = fullFolderName(logPath.empty() ? ZTFileSpec::getPart(ZTFileSpec::eRootAndDirectories, chosen) : logPath);
  // Opened before the file thread exists, so file_ and writtenSize_ need no lock here.
  openFile(chosen, true);
  fileThread_ = std::make_unique<ZTWorkerThread>(kFileWriterName, ZTComMode::eMultiThreaded);
  fileThread_->start();
  if (remoteLogger_) {
    remoteThread_ = std::make_unique<ZTWorkerThread>(kRemoteWriterName, ZTComMode::eMultiThreaded);
    remoteThread_->start();
  }
}

void CLoggingService::openFile(const ZTString& name, bool replace) {
  {
    std::lock_guard<std::mutex> g(nameLock_);
    fileName_ = name;
  }
  if (!file_) file_ = std::make_shared<ZTLogFileWriter>();
  const bool opened = replace ? file_->create(name.c_str()) : file_->openForAppend(name.c_str());
  // With no open file, workerThreadWriteLine drops its lines. nameFixed_ is not set on this path,
  // so a failed reopening does not use up the one name change.
  if (!opened) return;
  setCurrentLogFileName(name);
  if (replace) ztWriteLogFileHeader(*file_);
  // Starts from the real size, which includes the header or, when appending, the earlier lines;
  // from here on the size is only estimated.
  writtenSize_ = file_->getSize();
  if (!replace) nameFixed_ = true;
}

ZTResult CLoggingService::log(int32_t level, const ZTString& timeStamp, const ZTString& processLogName,
                              const ZTString& threadContext, const ZTString& text, int32_t processIndex) {
  // The previous setting is kept and put back at the end, so a caller that had suppression on
  // still has it afterwards. An early return in between would leave it switched on.
  const bool suppressed = ztExchangeFirstChanceSuppressed(true);
  // A process whose log name carries its index already (CLogFileCreator) does not get it twice.
  const ZTString suffix = processIndexSuffix(processIndex);
  // With index 3, "host" becomes "host_03" and "host_03" stays as it is.
  const bool named = suffix.empty() || processLogName.endsWith(suffix) == ZTStatus::eYes;
  const ZTString name = named ? processLogName : processLogName + suffix;
  ZTString line;
  if (formatter_.formatLine(level, timeStamp.c_str(), name.c_str(), threadContext.c_str(), u"", u"", text.c_str(),
                            line) == ZTError::eNoError) {
    line += u"\n";
    const bool remote = level != ZTLogLevel::ePrivate && !ZTDebug::isCrashDumpLine(text.c_str()) &&
                        !loggedBy(threadContext, kRemoteWriterName);
    // One lock spans both additions, so the file and remote queues get the lines in the same
    // order, and flush cannot take the file thread between the check and the use.
    std::lock_guard<std::mutex> g(queueLock_);
    if (fileThread_ && !loggedBy(threadContext, kFileWriterName))
      fileThread_->addTask(methodTask(++fileTasks_, this, &CLoggingService::workerThreadWriteLine, line));
    if (remote && remoteThread_) {
      auto parts = std::make_shared<RemoteLine>(RemoteLine{level, timeStamp, name, threadContext, text, processIndex});
      remoteThread_->addTask(methodTask(++remoteTasks_, this, &CLoggingService::workerThreadRemoteLog, parts));
    }
  }
  ztExchangeFirstChanceSuppressed(suppressed);
  return ZTError::eNoError;
}

ZTResult CLoggingService::setLogFileName(const ZTString& fileName) {
  ZTString placed;
  ZTResult r = placeInLogFolder(fileName, logFolder_, placed);
  // Only this refusal keeps its own code; other failures to place or resolve the name end as
  // eBadFormat below.
  if (r.getCode() == ZTError::eNoAccess) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - refused the log file name %s: not in the log folder %s",
          u"CLoggingService::setLogFileName()", fileName.c_str(), logFolder_.c_str());
    return ztResultAt(r, ZT_HERE);
  }
  // Resolving a name frees the next index's file: a name that cannot be taken resolves nothing.
  if (!r.isError() && nameFixed_) {
    refuseNewName(fileName);
    return ZTError::eNoError;
  }
  ZTString resolved;
  if (!r.isError()) r = resolveLogFileName(placed, true, resolved);
  if (r.isError()) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - could not parse the new log file name (%s)",
          u"CLoggingService::setLogFileName()", fileName.c_str());
    return ztErrorAt(ZTError::eBadFormat, ZT_HERE);
  }
  std::lock_guard<std::mutex> g(queueLock_);
  if (!resolved.empty() && fileThread_)
    fileThread_->addTask(methodTask(++fileTasks_, this, &CLoggingService::workerThreadSetLogFileName, resolved));
  return ZTError::eNoError;
}

ZTResult CLoggingService::flush() {
  if (remoteLogger_) {
    {
      std::lock_guard<std::mutex> g(queueLock_);
      if (remoteThread_) remoteThread_->waitForQueuedTasks(kRemoteFlushMs, false);
    }
    remoteLogger_->flush();
  }
  std::unique_ptr<ZTWorkerThread> fileThread;
  {
    std::lock_guard<std::mutex> g(queueLock_);
    // Taking the pointer under the lock stops new file tasks at once; the drain then runs without
    // the lock, so threads that log meanwhile are not held up by it.
    fileThread = std::move(fileThread_);
  }
  if (fileThread) {
    fileThread->waitForQueuedTasks(kFileFlushMs, false);
    fileThread->stop();
    fileThread->joinElseTerminate(kFlushJoinMs, false, kZTThreadExitJoinTimedOut);
  }
  // Closed only after the writer thread has been joined or terminated, since that thread writes
  // without a lock.
  if (file_) file_->close();
  return ZTError::eNoError;
}

ZTString CLoggingService::logFileName() {
  std::lock_guard<std::mutex> g(nameLock_);
  return fileName_;
}

ZTResult CLoggingService::waitForFile(int32_t ms) {
  std::lock_guard<std::mutex> g(queueLock_);
  if (!fileThread_) return ZTError::eNoError;
  return fileThread_->waitForQueuedTasks(ms, false);
}

ZTString CLoggingService::currentLogFileName() {
  std::lock_guard<std::mutex> g(currentNameLock());
  return currentName();
}

void CLoggingService::workerThreadWriteLine(ZTString line) {
  if (!file_ || !file_->isOpen()) return;
  writtenSize_ += countedSize(line);
  // The new line is counted before it is written: at 10,239,990 bytes a 20-byte line gives
  // 10,240,010, so the file is cut back first and the line follows the marker.
  if (writtenSize_ > kSizeLimit) cutBack();
  file_->write(line.c_str(), false);
}

void CLoggingService::cutBack() {
  file_->truncate(kCutBackSize);
  file_->write(kTruncationMarker, false);
  writtenSize_ = kCutBackSize + countedSize(kTruncationMarker);
}

void CLoggingService::workerThreadSetLogFileName(ZTString name) {
  const ZTString current = logFileName();
  // Checked again because two names can be queued before the first change runs; the first one's
  // openFile sets the flag and the second is refused here.
  if (nameFixed_) {
    refuseNewName(name);
    return;
  }
  file_->close();
  ZTString next = name;
  if (!current.empty()) {
    const ZTResult r = ZTFile::move(current, name);
    if (r.isError()) {
      r.logWarning(u"%s - move from %s to %s failed", u"CLoggingService::workerThreadSetLogFileName()", current.c_str(),
                   name.c_str());
      // After a failed move the old file is reopened, so logging goes on under the old name.
      next = current;
    }
  }
  // Appends, because the moved file already holds the header and the earlier lines.
  openFile(next, false);
}

void CLoggingService::refuseNewName(const ZTString& name) {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Can not change log file name to %s - it is already set to %s",
        name.c_str(), logFileName().c_str());
}

void CLoggingService::workerThreadRemoteLog(std::shared_ptr<RemoteLine> line) {
  // Needs no null check: start creates the remote thread only when there is a remote logger.
  remoteLogger_->log(line->level, line->time, line->name, line->context, line->text, line->index);
}

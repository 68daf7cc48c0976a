// CLoggingService: the comm process's log, which every process's forwarder delivers its lines to.
// It formats each line, appends it to the one log file of the run, keeps that file below
// 10,240,000 bytes by cutting it back to its first 1,024,000 (at a UTF-8 character boundary,
// followed by a marker line), and hands every line that is neither private nor part of a crash
// dump to remote logging.
//
// Callers never wait for disk or network: all file work (writing, cutting back, renaming,
// reopening) runs on the one thread "LogFileWriter" and remote delivery on "_tRemoteLogging",
// each in queue order, so lines appear in the order queued and a rename never races a write.
//
// Files are created 0640: other users never read them. The name can change once, and only when
// none was given at start ("LogName"); a name from another process stays inside the log folder
// (LogFileName.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "processes/logging/ILoggingTarget.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTLogFileWriter.h"
#include "runtime/threads/ZTWorkerThread.h"

class CLoggingService : public ILoggingTarget {
 public:
  static constexpr uint64_t kSizeLimit = 10240000;
  static constexpr uint64_t kCutBackSize = 1024000;
  static constexpr const char16_t* kTruncationMarker = u"\n\n<<<<<<< Log file truncated here >>>>>>\n\n";
  static constexpr const char16_t* kFileWriterName = u"LogFileWriter";
  static constexpr const char16_t* kRemoteWriterName = u"_tRemoteLogging";

  // Reads "LogName" (the file) and "LogPath" (the log folder) from this process's parameters and
  // opens the file anew; without a usable name, "commagent<pid>.log" in the temporary folder.
  explicit CLoggingService(std::shared_ptr<ILogLineReceiver> remoteLogger);
  ~CLoggingService() override;
  CLoggingService(const CLoggingService&) = delete;
  CLoggingService& operator=(const CLoggingService&) = delete;

  // Formats and queues; always 2000.
  ZTResult log(int32_t level, const ZTString& timeStamp, const ZTString& processLogName, const ZTString& threadContext,
               const ZTString& text, int32_t processIndex) override;
  // 2017 when the name cannot be resolved, 2006 outside the log folder; the change itself runs
  // later on the writer thread.
  ZTResult setLogFileName(const ZTString& fileName) override;
  // Delivers what is queued (remote: up to 30,000 ms, file: up to 10,000 ms), ends the writer
  // threads and closes the file. The comm process calls it at shutdown.
  ZTResult flush() override;

  // The file now written; empty before the writer thread has opened one.
  ZTString logFileName();
  ZTString logFolder() const { return logFolder_; }
  // Waits up to `ms` for the lines queued so far to be in the file; for shutdown and checks.
  ZTResult waitForFile(int32_t ms);

  // The file that the process's service writes (the process-wide current log file name).
  static ZTString currentLogFileName();

 private:
  struct RemoteLine;

  void start(const ZTString& name, bool rotation);
  void openFile(const ZTString& name, bool replace);
  void workerThreadWriteLine(ZTString line);
  void workerThreadSetLogFileName(ZTString name);
  void workerThreadRemoteLog(std::shared_ptr<RemoteLine> line);
  void cutBack();
  void refuseNewName(const ZTString& name);
  static void endThread(std::unique_ptr<ZTWorkerThread>& thread, int32_t drainMs, int32_t joinMs);

  std::unique_ptr<ZTWorkerThread> fileThread_;
  uint32_t fileTasks_ = 0;
  std::unique_ptr<ZTWorkerThread> remoteThread_;
  uint32_t remoteTasks_ = 0;
  std::shared_ptr<ZTLogFileWriter> file_;
  ZTString fileName_;  // guarded by nameLock_ for readers off the writer thread
  std::atomic<bool> nameFixed_{false};
  uint64_t writtenSize_ = 0;
  ZTLogLineFormatter formatter_;
  std::shared_ptr<ILogLineReceiver> remoteLogger_;
  ZTString logFolder_;
  std::mutex nameLock_;
  std::mutex queueLock_;  // the task counters
};

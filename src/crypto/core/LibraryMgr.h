// The process's OpenSSL library manager and the error report of a failed library call.
//
// Every crypto object holds a shared reference to the one manager and asks it, before it works,
// whether the library is ready. OpenSSL 3 locks its own data, so the manager hands it no locks;
// and it unloads itself at process exit, so clean-up only marks the manager as finished.
#pragma once

#include <memory>

#include "runtime/core/ZTResult.h"

namespace qelcrypto::openssl {

class LibraryMgr {
 public:
  // The process's manager, made and started on the first call (any thread). A manager that
  // cannot be made or started stops the process.
  static std::shared_ptr<LibraryMgr> getInstance();

  LibraryMgr();
  virtual ~LibraryMgr();
  LibraryMgr(const LibraryMgr&) = delete;
  LibraryMgr& operator=(const LibraryMgr&) = delete;

  // Started and not yet cleaned up.
  virtual bool isInitialized() const;

  // Loads the library's algorithm tables and error texts once; a manager already started, or
  // cleaned up, stays as it is.
  ZTResult _initializeAndStart();
  // Marks the manager finished for good; never fails.
  ZTResult _shutdownAndCleanup();

 private:
  bool initialized_ = false;
  bool cleanedUp_ = false;
};

// eNoError for a library return value of 1, else eSomeError with the error queue's lines.
ZTResult errorResult(int value);
// Appends the calling thread's queued library errors, oldest first, to an error result and empties
// the queue; a result without an error is returned as it is and the queue is left alone.
ZTResult appendErrorQueue(const ZTResult& result);

}  // namespace qelcrypto::openssl

/*
 * Starts OpenSSL for the process and turns its queued errors into results. getInstance makes the
 * shared manager under a lock on the first call and gives the same object to later callers; a
 * failed start ends in the fatal assertion. The two flags only ever go from false to true, so a
 * finished manager cannot be started again. errorResult and appendErrorQueue drain the calling
 * thread's error queue, so they must run on the thread whose library call failed.
 */
#include "crypto/core/LibraryMgr.h"

#include <openssl/crypto.h>
#include <openssl/err.h>

#include <new>

#include "crypto/core/CryptoSupport.h"
#include "runtime/sync/ZTCriticalSection.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/core/ZTString.h"

namespace qelcrypto::openssl {

namespace {

// Room for one library error text; the library writes at most one unit less.
constexpr size_t kErrorTextUnits = 1000;

// A function-local static is built on first use, so getInstance also works when it is called
// during static initialization.
ZTCriticalSection& instanceLock() {
  static ZTCriticalSection lock;
  return lock;
}

std::shared_ptr<LibraryMgr>& instance() {
  static std::shared_ptr<LibraryMgr> manager;
  return manager;
}

ZTString widen(const char* text) { return ZTString(ZTAsciiString(text ? text : "")); }

}  // namespace

std::shared_ptr<LibraryMgr> LibraryMgr::getInstance() {
  // Held until the start has finished, so a second thread waits here and cannot receive a manager
  // that is made but not yet started.
  ZTGuard<ZTCriticalSection> guard(&instanceLock());
  std::shared_ptr<LibraryMgr>& manager = instance();
  if (!manager) {
    LibraryMgr* made = new (std::nothrow) LibraryMgr();
    if (!made) fatalAssertion(ZT_HERE);
    manager.reset(made);
    ZTResult started = manager->_initializeAndStart();
    if (started.getCode() != ZTError::eNoError) {
      started.logError(u"OpenSSL LibraryMgr initialization failed.");
      fatalAssertion(ZT_HERE);
    }
  }
  return manager;
}

LibraryMgr::LibraryMgr() { CFunctionTrace trace(u"qelcrypto::openssl::LibraryMgr::LibraryMgr()"); }

LibraryMgr::~LibraryMgr() {
  CFunctionTrace trace(u"qelcrypto::openssl::LibraryMgr::~LibraryMgr()");
  ZTResult result = _shutdownAndCleanup();
  if (result.getCode() != ZTError::eNoError)
    result.logError(u"Error shutting down and cleaning up the openssl library.");
}

bool LibraryMgr::isInitialized() const { return initialized_ && !cleanedUp_; }

ZTResult LibraryMgr::_initializeAndStart() {
  CFunctionTrace trace(u"qelcrypto::openssl::LibraryMgr::_initializeAndStart()");
  // Repeating the call is harmless and counts as success, also after the clean-up.
  if (cleanedUp_ || initialized_) return ZTError::eNoError;
  const uint64_t options =
      OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS;
  if (OPENSSL_init_crypto(options, nullptr) != 1) return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  initialized_ = true;
  return ZTError::eNoError;
}

ZTResult LibraryMgr::_shutdownAndCleanup() {
  CFunctionTrace trace(u"qelcrypto::openssl::LibraryMgr::_shutdownAndCleanup()");
  // The library frees its own tables at process exit; freeing them here would break every other
  // user of libcrypto in the process.
  if (initialized_ && !cleanedUp_) cleanedUp_ = true;
  return ZTError::eNoError;
}

ZTResult errorResult(int value) {
  // Only 1 means success; 0 and negative values alike, such as -2, go on to collect the queue.
  if (value == 1) return ZTError::eNoError;
  return appendErrorQueue(ZTResult(ZTError::eSomeError));
}

ZTResult appendErrorQueue(const ZTResult& result) {
  if (result.getCode() == ZTError::eNoError) return result;
  ZTResult out(result);
  char text[kErrorTextUnits];
  const char* file = nullptr;
  int line = 0;
  const char* data = nullptr;
  int flags = 0;
  // Each call removes the oldest entry, and 0 marks an empty queue and ends the loop. The file and
  // data pointers belong to the library, so their texts are copied into the message within the
  // same pass.
  while (const unsigned long code = ERR_get_error_all(&file, &line, nullptr, &data, &flags)) {
    ERR_error_string_n(code, text, kErrorTextUnits - 1);
    // The formatter's %lx is 32 bits wide; library codes fit in them.
    const auto shown = static_cast<uint32_t>(code);
    // The extra data is text only when ERR_TXT_STRING is set; without the flag it must not be
    // printed as a string.
    if (data && *data && (flags & ERR_TXT_STRING)) {
      out.appendMessage(u"OpenSSL error code %lx in %s line %d : Error data <%s> : Message <%s>", shown,
                        widen(file).c_str(), line, widen(data).c_str(), widen(text).c_str());
    } else {
      out.appendMessage(u"OpenSSL error code %lx in %s line %d : %s", shown, widen(file).c_str(), line,
                        widen(text).c_str());
    }
  }
  return out;
}

}  // namespace qelcrypto::openssl

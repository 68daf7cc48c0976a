/*
 * Exercises the library manager alone, from several threads and under a failed assertion, and then
 * the reporting of OpenSSL errors. Manager tests compare the shared instance with local ones that
 * can be started and cleaned up freely. The death test runs in a child process, where a log sink
 * and an exception handler write to stderr what the parent then matches. The queue tests share a
 * fixture that empties OpenSSL's per-thread error queue around each test, so that every report
 * holds only the entries raised there.
 */
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "crypto/core/CryptoSupport.h"
#include "crypto/core/LibraryMgr.h"
#include "crypto/primitives/ZTOpensslHash.h"
#include "crypto/primitives/ZTRng.h"
#include "pal/exception/PalException.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "crypto/bigint/ZTBigIntFactory.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/tests/TestSupport.h"

using qelcrypto::openssl::appendErrorQueue;
using qelcrypto::openssl::errorResult;
using qelcrypto::openssl::LibraryMgr;
using zttest::narrow;

TEST(LibraryMgr, OneStartedManagerPerProcess) {
  auto first = LibraryMgr::getInstance();
  auto second = LibraryMgr::getInstance();
  ASSERT_TRUE(first);
  EXPECT_EQ(first.get(), second.get());
  EXPECT_TRUE(first->isInitialized());
}

// A manager has one life: after clean-up a further start still returns eNoError but leaves it
// uninitialized. The result code alone therefore does not tell whether it runs.
TEST(LibraryMgr, CleanedUpManagerIsNotStartedAgain) {
  LibraryMgr manager;
  EXPECT_FALSE(manager.isInitialized());
  EXPECT_EQ(manager._initializeAndStart().getCode(), ZTError::eNoError);
  EXPECT_TRUE(manager.isInitialized());
  EXPECT_EQ(manager._shutdownAndCleanup().getCode(), ZTError::eNoError);
  EXPECT_FALSE(manager.isInitialized());
  EXPECT_EQ(manager._initializeAndStart().getCode(), ZTError::eNoError);
  EXPECT_FALSE(manager.isInitialized());
  // Clean-up of one manager leaves the library working for the process's own.
  EXPECT_TRUE(LibraryMgr::getInstance()->isInitialized());
}

// Threads that meet the manager first together get the one manager, and the library serves
// them at once: each thread uses its own objects.
TEST(LibraryMgr, ThreadsShareTheManagerAndUseTheLibraryAtOnce) {
  constexpr int kThreads = 4;
  // Both vectors get their full size before a thread starts and never grow afterwards. Each thread
  // writes only its own element, so no lock is needed, and the main thread reads them after the
  // joins.
  std::vector<LibraryMgr*> seen(kThreads, nullptr);
  // Starting from an error code means a thread that stored no result fails the check below.
  std::vector<ZTResultCode> codes(kThreads, ZTError::eSomeError);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &seen, &codes] {
      seen[t] = LibraryMgr::getInstance().get();
      std::shared_ptr<ZTRng> rng;
      std::shared_ptr<IHash> sha1;
      ZTResultCode code = ZTRng::create(rng).getCode();
      if (code == ZTError::eNoError) code = ZTSha1::create(sha1).getCode();
      // Fifty rounds keep the threads inside the library side by side; the first failing code ends
      // the loop and is the one kept.
      for (int i = 0; i < 50 && code == ZTError::eNoError; ++i) {
        ZTMemBlock data, digest;
        ZTMemWriter writer(&data), out(&digest);
        code = rng->getBytes(64, writer).getCode();
        // The reader is made after the random bytes have been written, so that it is set up over
        // the filled block.
        ZTMemReader reader(&data);
        if (code == ZTError::eNoError) code = sha1->hash(reader, out);
      }
      // The outcome is handed back as a code, and the expectations are checked in the main thread
      // once all threads are done.
      codes[t] = code;
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(seen[t], LibraryMgr::getInstance().get());
    EXPECT_EQ(codes[t], ZTError::eNoError);
  }
}

TEST(LibraryMgrDeathTest, BrokenPreconditionIsReportedAndRaises) {
  // The threadsafe style starts the test program anew for the child instead of only forking, so
  // the child does not depend on threads the parent process may have had.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child must both exit with 3 and print the assertion text before the raised code. The
  // (.|\n)* parts let the match run over several lines.
  EXPECT_EXIT(
      {
        struct StderrSink : ZTLogLineSink {
          // Log lines go to stderr because that is the stream a death test captures and matches.
          int32_t writeLine(const char16_t* line) override {
            fprintf(stderr, "%s\n", narrow(line).c_str());
            return 0;
          }
        };
        ztUninstallLogLineSink();
        ztInstallLogLineSink(std::make_shared<StderrSink>(), 0);
        pal::addVectoredExceptionHandler(false, [](pal::ExceptionPointers* ep) -> int32_t {
          fprintf(stderr, "raised %08X\n", ep->record->code);
          // Leaves at once, without exit handlers or static destructors. The value 3 shows that
          // this handler was reached, as the parent expects exactly that status.
          std::_Exit(3);
        });
        QELCRYPTO_ASSERT(LibraryMgr().isInitialized());
      },
      testing::ExitedWithCode(3), "Assertion failure at (.|\n)*librarymgrtest.cpp(.|\n)*raised E000000A");
}

// Fetching the manager comes before the clearing, so anything queued during its start is gone too.
// The clearing afterwards keeps raised entries from reaching later tests on the same thread.
class ErrorQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    LibraryMgr::getInstance();
    ERR_clear_error();
  }
  void TearDown() override { ERR_clear_error(); }
};

TEST_F(ErrorQueue, ReportListsEntriesOldestFirstAndEmptiesTheQueue) {
  ERR_raise(ERR_LIB_BN, BN_R_DIV_BY_ZERO);
  ERR_raise_data(ERR_LIB_EVP, EVP_R_BAD_DECRYPT, "detail %d", 7);
  const ZTResult report = errorResult(0);
  EXPECT_EQ(report.getCode(), ZTError::eSomeError);
  const std::string message = narrow(report.getMessage());
  const size_t first = message.find("OpenSSL error code ");
  const size_t divide = message.find("div by zero");
  const size_t data = message.find(" : Error data <detail 7> : Message <");
  ASSERT_NE(first, std::string::npos) << message;
  ASSERT_NE(divide, std::string::npos) << message;
  ASSERT_NE(data, std::string::npos) << message;
  EXPECT_LT(divide, data) << "the older entry comes first: " << message;
  // The newline and tab stand before the second entry, while the first follows the start of the
  // message.
  EXPECT_NE(message.find("\n\tOpenSSL error code "), std::string::npos) << "one line per entry: " << message;
  EXPECT_EQ(ERR_peek_error(), 0u);

  // Building the first report took the entries out of the queue, so an error reported later must
  // not repeat them.
  const ZTResult again = appendErrorQueue(ZTResult(ZTError::eSomeError));
  EXPECT_EQ(narrow(again.getMessage()).find("OpenSSL"), std::string::npos);
}

TEST_F(ErrorQueue, SuccessIsLeftAloneAndTheQueueKept) {
  ERR_raise(ERR_LIB_BN, BN_R_DIV_BY_ZERO);
  EXPECT_EQ(errorResult(1).getCode(), ZTError::eNoError);
  const ZTResult untouched = appendErrorQueue(ZTResult(ZTError::eNoError, u"kept"));
  EXPECT_EQ(untouched.getCode(), ZTError::eNoError);
  EXPECT_EQ(narrow(untouched.getMessage()), "kept");
  // Entries stay queued when the result is a success, since only a failure report consumes them.
  EXPECT_NE(ERR_peek_error(), 0u);
}

TEST_F(ErrorQueue, FailedLibraryCallCarriesTheLibraryText) {
  std::shared_ptr<ZTBigIntFactory> factory;
  ASSERT_EQ(ZTBigIntFactory::create(factory).getCode(), ZTError::eNoError);
  ZTBigInt::Ptr seven, zero, q, r;
  ASSERT_EQ(factory->createFromDecimalString(ZTAsciiString("7"), seven).getCode(), ZTError::eNoError);
  ASSERT_EQ(factory->create(zero).getCode(), ZTError::eNoError);
  // The whole path is used here: the library refuses to divide 7 by 0 and queues the reason, and
  // the returned result has to contain it.
  const ZTResult failed = seven->divide(zero, q, r);
  EXPECT_EQ(failed.getCode(), ZTError::eSomeError);
  EXPECT_NE(narrow(failed.getMessage()).find("div by zero"), std::string::npos) << narrow(failed.getMessage());
}

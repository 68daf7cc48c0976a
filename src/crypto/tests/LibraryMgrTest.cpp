/*
 * Checks the start and stop of the library manager and the way OpenSSL's error queue is turned
 * into a ZTResult. The manager tests compare the shared instance with one built locally, whose
 * life ends after a single start and clean-up. The queue tests share a fixture that fetches the
 * manager and empties OpenSSL's per-thread queue around each test, then raise errors by hand or
 * through a failing division. What they read back is the result code, the message text and what is
 * left in the queue.
 */
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include "crypto/LibraryMgr.h"
#include "crypto/ZTBigIntFactory.h"
#include "runtime/ZTNarrowString.h"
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

// Start and clean-up both report eNoError here, even the second start that has no effect, so
// callers must ask isInitialized() to learn whether the manager runs.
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

// The error queue belongs to the thread and outlives a test, so it is emptied on both sides:
// before, so that old entries do not enter the report, and after, so that none leak into the next
// test.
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
  // A return value of 0 is the failure case of errorResult, as with many OpenSSL calls; 1 is used
  // for success further down.
  const ZTResult report = errorResult(0);
  EXPECT_EQ(report.getCode(), ZTError::eSomeError);
  const std::string message = narrow(report.getMessage());
  const size_t first = message.find("OpenSSL error code ");
  const size_t divide = message.find("div by zero");
  // The detail text is formatted by ERR_raise_data, so "detail %d" with 7 must arrive as "detail
  // 7" between the angle brackets.
  const size_t data = message.find(" : Error data <detail 7> : Message <");
  ASSERT_NE(first, std::string::npos) << message;
  ASSERT_NE(divide, std::string::npos) << message;
  ASSERT_NE(data, std::string::npos) << message;
  EXPECT_LT(divide, data) << "the older entry comes first: " << message;
  EXPECT_NE(message.find("\n\tOpenSSL error code "), std::string::npos) << "one line per entry: " << message;
  EXPECT_EQ(ERR_peek_error(), 0u);

  // The queue was drained by the first report, so a second failure has no library text to add.
  const ZTResult again = appendErrorQueue(ZTResult(ZTError::eSomeError));
  EXPECT_EQ(narrow(again.getMessage()).find("OpenSSL"), std::string::npos);
}

TEST_F(ErrorQueue, SuccessIsLeftAloneAndTheQueueKept) {
  ERR_raise(ERR_LIB_BN, BN_R_DIV_BY_ZERO);
  EXPECT_EQ(errorResult(1).getCode(), ZTError::eNoError);
  // With a success code the message stays exactly "kept", and the raised entry is still there for
  // whoever reports a failure next.
  const ZTResult untouched = appendErrorQueue(ZTResult(ZTError::eNoError, u"kept"));
  EXPECT_EQ(untouched.getCode(), ZTError::eNoError);
  EXPECT_EQ(narrow(untouched.getMessage()), "kept");
  EXPECT_NE(ERR_peek_error(), 0u);
}

TEST_F(ErrorQueue, FailedLibraryCallCarriesTheLibraryText) {
  std::shared_ptr<ZTBigIntFactory> factory;
  ASSERT_EQ(ZTBigIntFactory::create(factory).getCode(), ZTError::eNoError);
  ZTBigInt::Ptr seven, zero, q, r;
  ASSERT_EQ(factory->createFromDecimalString(ZTAsciiString("7"), seven).getCode(), ZTError::eNoError);
  ASSERT_EQ(factory->create(zero).getCode(), ZTError::eNoError);
  // Nothing is raised by hand here: dividing 7 by 0 makes the library queue its own entry, and the
  // result must carry that text.
  const ZTResult failed = seven->divide(zero, q, r);
  EXPECT_EQ(failed.getCode(), ZTError::eSomeError);
  EXPECT_NE(narrow(failed.getMessage()).find("div by zero"), std::string::npos) << narrow(failed.getMessage());
}

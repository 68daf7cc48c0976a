/*
 * Runs protectData and unprotectData against real key files, checking blob layout, file modes,
 * error codes and who can open which blob. The tests go through two fixture helpers: protect hands
 * back a blob, and unprotect turns the outcome into an error number, 0 meaning success. A key
 * comes into being with the first protect call for its scope, so the tests that delete, chmod or
 * race for the key file depend on the order of these calls. The last test passes blobs to child
 * processes as files and reads the outcome from their exit codes.
 */
#include "pal/security/PalDataProtection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"
#include "pal/files/PalLocations.h"
#include "pal/tests/PalTestSupport.h"
#include "testsupport/TvqSysRoot.h"

namespace {

using pal::SecretBytes;

// Each test gets its own system root, so its keys are made fresh there.
class PalDataProtection : public ::testing::Test {
 protected:
  // Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value; after a
  // failure the test goes on with whatever is in the blob. Being static, it can be called from a
  // thread's lambda that does not capture the fixture.
  static std::vector<uint8_t> protect(const std::string& text, uint32_t flags) {
    std::vector<uint8_t> blob;
    EXPECT_TRUE(pal::protectData(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()),
                                 u"Compatible with Win2k", flags, blob))
        << pal::lastError();
    return blob;
  }
  // Passes flags 0 whatever the scope, so the scope has to come from the blob itself. The text is
  // assigned only on success, which lets a caller see that a refused blob left its string alone.
  static uint32_t unprotect(const std::vector<uint8_t>& blob, std::string& text) {
    SecretBytes data;
    if (!pal::unprotectData(blob.data(), static_cast<uint32_t>(blob.size()), 0, data)) return pal::lastError();
    text.assign(data.begin(), data.end());
    return 0;
  }
  // A path that cannot be examined gives 0, which matches none of the expected modes. The mask
  // drops the file type bits.
  static mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
  }

  // Must stay ahead of root_: members are initialised in declaration order, and root_ reads its
  // path from here.
  tvqtest::SysRoot sysRoot_;
  const std::string root_ = sysRoot_.path();
};

TEST_F(PalDataProtection, RoundTripsInBothScopesUnderKeysMadeOnFirstUse) {
  struct Case {
    uint32_t flags;
    bool machine;
  } cases[] = {{pal::kProtectUiForbidden, false}, {pal::kProtectUiForbidden | pal::kProtectLocalMachine, true}};
  // The machine case runs second, so its check that no key exists also shows that making the user
  // key did not make the machine key.
  for (const auto& c : cases) {
    const std::string key = pal::dataProtectionKeyPath(c.machine);
    EXPECT_EQ(key.rfind(root_, 0), 0u) << key;
    EXPECT_FALSE(std::filesystem::exists(key));
    const std::vector<uint8_t> blob = protect("secret text", c.flags);
    EXPECT_EQ(modeOf(key), 0600u);
    EXPECT_EQ(modeOf(std::filesystem::path(key).parent_path()), 0700u);
    // Fatal, because the lines below index bytes 0 to 5.
    ASSERT_GE(blob.size(), 8u);
    EXPECT_EQ(std::string(blob.begin(), blob.begin() + 4), "TVQP");
    EXPECT_EQ(blob[5], c.machine ? 1 : 0);
    // 68 bytes in all. The 21 is the length of "Compatible with Win2k", one byte per character
    // although it is passed as UTF-16, and the 11 is the length of "secret text", so the text is
    // stored without padding.
    EXPECT_EQ(blob.size(), 8u + 21 + 12 + 11 + 16);
    std::string back;
    EXPECT_EQ(unprotect(blob, back), 0u);
    EXPECT_EQ(back, "secret text");
  }
  // No data and no description is valid input. The result string starts as "x", so the empty
  // result must have been written by unprotect.
  std::vector<uint8_t> empty;
  ASSERT_TRUE(pal::protectData(nullptr, 0, nullptr, 0, empty));
  std::string back = "x";
  EXPECT_EQ(unprotect(empty, back), 0u);
  EXPECT_EQ(back, "");
}

TEST_F(PalDataProtection, AnyChangedByteIsRefused) {
  const std::vector<uint8_t> blob = protect("abc", 0);
  // The loop covers the whole blob, including the description, so no part can be altered
  // unnoticed. At byte 5 the flip turns scope 0 into 1.
  for (size_t at = 0; at < blob.size(); ++at) {
    std::vector<uint8_t> changed = blob;
    changed[at] ^= 0x01;
    std::string back = "untouched";
    const uint32_t error = unprotect(changed, back);
    // A flipped scope byte asks for the machine key, which this root does not have yet.
    EXPECT_TRUE(error == pal::win32::ERROR_INVALID_DATA_ || (at == 5 && error == pal::win32::ERROR_ACCESS_DENIED_))
        << "byte " << at << ": " << error;
    EXPECT_EQ(back, "untouched");
  }
  std::string back;
  EXPECT_EQ(unprotect(std::vector<uint8_t>(blob.begin(), blob.begin() + 20), back), pal::win32::ERROR_INVALID_DATA_);
}

TEST_F(PalDataProtection, AnotherKeyCannotRead) {
  const std::vector<uint8_t> blob = protect("mine", 0);
  const std::string key = pal::dataProtectionKeyPath(false);
  // The second protect call is needed after the removal: with no key at all the error would be the
  // access-denied one seen for a missing key, not invalid data from a key that does not match.
  std::filesystem::remove(key);
  protect("makes a new key", 0);
  std::string back;
  EXPECT_EQ(unprotect(blob, back), pal::win32::ERROR_INVALID_DATA_);
}

TEST_F(PalDataProtection, KeyFilesOthersCouldReadAreNotUsed) {
  const std::vector<uint8_t> blob = protect("mine", 0);
  const std::string key = pal::dataProtectionKeyPath(false);
  // Only the mode changes, from 0600 to 0644; the key bytes stay valid, so the refusal comes from
  // the permissions alone.
  ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
  std::string back;
  EXPECT_EQ(unprotect(blob, back), pal::win32::ERROR_ACCESS_DENIED_);
  std::vector<uint8_t> none;
  // Protecting fails too, rather than replacing the exposed key with a new one.
  EXPECT_FALSE(pal::protectData(reinterpret_cast<const uint8_t*>("x"), 1, nullptr, 0, none));
  EXPECT_EQ(pal::lastError(), pal::win32::ERROR_ACCESS_DENIED_);
}

TEST_F(PalDataProtection, ConcurrentFirstUsesAgreeOnOneKey) {
  // Sized before the threads start, so each thread writes its own element and nothing reallocates;
  // no lock is needed.
  std::vector<std::vector<uint8_t>> blobs(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < blobs.size(); ++i)
    threads.emplace_back([&blobs, i] { blobs[i] = protect("value " + std::to_string(i), 0); });
  for (auto& t : threads) t.join();
  // All blobs are opened with the one key now on disk. Had a thread used a key that lost the race,
  // its blob would fail here.
  for (size_t i = 0; i < blobs.size(); ++i) {
    std::string back;
    EXPECT_EQ(unprotect(blobs[i], back), 0u) << i;
    EXPECT_EQ(back, "value " + std::to_string(i));
  }
}

TEST_F(PalDataProtection, AnotherProcessOfTheUserReadsAnotherUserCannot) {
  const std::vector<uint8_t> blob = protect("shared", 0);
  const std::string file = root_ + "/blob";
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // child opens it.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(blob.data()), blob.size());
  const std::string hex = "736861726564";  // "shared"
  EXPECT_EQ(tvqtest::reapChild(pal::testing::spawnChild({"unprotect", file, hex}).pid), 0);
  if (::geteuid() != 0) GTEST_SKIP() << "another user needs root to switch to";
  // The other user gets a folder of its own in the same root; its key is not this user's.
  ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
  // Set up as root, then handed over: the parent folders need 0755 so that user 65534 can pass
  // through them, and the blob needs 0644 so that a refusal comes from the key and not from
  // opening the file.
  std::filesystem::create_directories(root_ + "/home/65534");
  ASSERT_EQ(::chmod((root_ + "/home").c_str(), 0755), 0);
  ASSERT_EQ(::chown((root_ + "/home/65534").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  const int code = tvqtest::reapChild(pal::testing::spawnChild({"unprotect", file, hex, "65534"}).pid);
  // The child's exit code carries the error number. That works because an exit status keeps 8 bits
  // and the values compared here are small: 5 for access denied, 13 for invalid data.
  EXPECT_EQ(code, static_cast<int>(pal::win32::ERROR_ACCESS_DENIED_));
  // Once that user has a key of its own, the blob still does not open for it, nor does its blob
  // open for this user.
  const std::string theirs = root_ + "/home/65534/blob";
  // This run gives the other user a key, so the same unprotect command now ends with invalid data
  // instead of access denied.
  ASSERT_EQ(tvqtest::reapChild(pal::testing::spawnChild({"protect", theirs, "theirs", "65534"}).pid), 0);
  EXPECT_EQ(tvqtest::reapChild(pal::testing::spawnChild({"unprotect", file, hex, "65534"}).pid),
            static_cast<int>(pal::win32::ERROR_INVALID_DATA_));
  std::ifstream in(theirs, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::vector<uint8_t> theirBlob((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string back;
  EXPECT_EQ(unprotect(theirBlob, back), pal::win32::ERROR_INVALID_DATA_);
}

}  // namespace

/*
 * Checks tokens, privileges, account data, impersonation, logon and id lookups against the real
 * user database of the machine. The fixture tests replace the session provider with a fake they
 * can fill in, while the plain suites at the end run without it. Expected failures are checked as
 * a false return followed at once by lastError. What depends on root, on the user nobody or on the
 * absence of systemd is skipped where the machine does not fit.
 */
#include "pal/security/PalSecurity.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <thread>

#include "pal/base/PalLastError.h"
#include "pal/text/PalText.h"
#include "pal/tests/PalFakeSessions.h"
#include "testsupport/TvqSysRoot.h"
#include "testsupport/TvqTempFolder.h"

namespace {

using pal::testing::FakeSessions;

// Keeps its own pointer to the installed fake, so a test can still change processes or environment
// after SetUp.
class PalSecurityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sessions_ = std::make_shared<FakeSessions>();
    pal::setSessionProvider(sessions_);
  }
  // Takes the fake out again; the PalSessionProvider test below needs the system's own provider.
  void TearDown() override { pal::setSessionProvider(nullptr); }
  std::shared_ptr<FakeSessions> sessions_;
};

TEST_F(PalSecurityTest, ProcessTokenCarriesIdsAndSession) {
  sessions_->processes[static_cast<int32_t>(::getpid())] = 4;
  pal::Token t;
  ASSERT_TRUE(pal::currentProcessToken(t));
  EXPECT_EQ(t.uid, ::geteuid());
  EXPECT_EQ(t.gid, ::getegid());
  EXPECT_EQ(t.sessionId, 4u);
  // A negative number cannot name a process, so it is rejected as a bad parameter.
  EXPECT_FALSE(pal::processToken(-5, t));
  EXPECT_EQ(pal::lastError(), pal::win32::ERROR_INVALID_PARAMETER_);
}

TEST_F(PalSecurityTest, LocalSystemAdministratorsAndPrivileges) {
  // Local system takes both uid 0 and session 0. Root in session 2 is an ordinary user with
  // S-1-22-1-0, and uid 1000 gets S-1-22-1-1000 even in session 0.
  const struct {
    uint32_t uid;
    uint32_t session;
    bool localSystem;
    const char16_t* sid;
  } cases[] = {
      {0, 0, true, u"S-1-5-18"},
      {0, 2, false, u"S-1-22-1-0"},
      {1000, 0, false, u"S-1-22-1-1000"},
  };
  for (const auto& c : cases) {
    pal::Token t;
    t.uid = c.uid;
    t.sessionId = c.session;
    EXPECT_EQ(pal::isLocalSystem(t), c.localSystem) << c.uid << "/" << c.session;
    EXPECT_EQ(pal::tokenSidString(t), c.sid);
  }

  // A token left at its defaults stands for root here.
  pal::Token root;
  EXPECT_EQ(pal::adminState(root), pal::AdminState::Member);
  pal::Token user;
  user.uid = 4242;
  user.gid = 4242;
  EXPECT_EQ(pal::adminState(user), pal::AdminState::NotMember);
  // Belonging to the sudo group gives DenyOnly, not Member: the user could become administrator
  // but is not acting as one. Machines without that group leave this check out.
  if (const group* sudo = ::getgrnam("sudo")) {
    user.groups = {sudo->gr_gid};
    EXPECT_EQ(pal::adminState(user), pal::AdminState::DenyOnly);
  }

  EXPECT_TRUE(pal::enablePrivilege(root, u"SeTcbPrivilege"));
  EXPECT_FALSE(pal::enablePrivilege(user, u"SeDebugPrivilege"));
  EXPECT_EQ(pal::lastError(), pal::win32::ERROR_NOT_ALL_ASSIGNED_);
  // An unknown name fails even for root, and with a different error from a known privilege the
  // user lacks.
  EXPECT_FALSE(pal::enablePrivilege(root, u"NoSuchThing"));
  EXPECT_EQ(pal::lastError(), pal::win32::ERROR_NO_SUCH_PRIVILEGE_);
}

TEST_F(PalSecurityTest, UserTokenAccountAndEnvironment) {
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  // Comes from the session, while USER, LOGNAME and HOME come from the account; the environment
  // must hold both.
  sessions_->environment = {u"DISPLAY=:7"};
  pal::Token t;
  ASSERT_TRUE(pal::userToken(nobody->pw_uid, 3, t));
  EXPECT_EQ(t.gid, nobody->pw_gid);
  EXPECT_EQ(t.sessionId, 3u);
  std::u16string name, domain;
  bool isUser = false;
  ASSERT_TRUE(pal::tokenAccount(t, name, domain, isUser));
  EXPECT_EQ(name, u"nobody");
  EXPECT_TRUE(isUser);

  std::vector<std::u16string> env;
  ASSERT_TRUE(pal::userEnvironment(t, env));
  for (const char16_t* expected : {u"USER=nobody", u"LOGNAME=nobody", u"DISPLAY=:7"})
    EXPECT_NE(std::find(env.begin(), env.end(), expected), env.end()) << pal::utf16ToUtf8(expected);
  EXPECT_NE(std::find(env.begin(), env.end(), u"HOME=" + pal::utf8ToUtf16(nobody->pw_dir)), env.end());
  {
    // The system root goes with it: the other user's process lives in the same system.
    const tvqtest::SysRoot root;
    ASSERT_TRUE(pal::userEnvironment(t, env));
    EXPECT_NE(std::find(env.begin(), env.end(), u"TVQ_SYSROOT=" + pal::utf8ToUtf16(root.path())), env.end());
  }

  // A uid with no account behind it, so there is nothing to build a token from.
  EXPECT_FALSE(pal::userToken(0xFFFFFFF0u, 0, t));
  EXPECT_EQ(pal::lastError(), pal::win32::ERROR_NONE_MAPPED_);
}

TEST_F(PalSecurityTest, ImpersonationActsOnTheCallingThreadOnly) {
  // Without root only the refusal can be checked, and the rest is skipped.
  if (::geteuid() != 0) {
    pal::Token t;
    EXPECT_FALSE(pal::impersonate(t));
    EXPECT_EQ(pal::lastError(), pal::win32::ERROR_PRIVILEGE_NOT_HELD_);
    GTEST_SKIP() << "needs root";
  }
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  const tvqtest::TempFolder folder("tvq-imp");
  // Fatal, because with an empty path the files below would land in the root folder.
  ASSERT_FALSE(folder.path().empty());
  // Opened to everyone below, since the thread acting as nobody has to create a file in it.
  const std::string dir = folder.path();
  ::chmod(dir.c_str(), 0777);
  // File ownership is the evidence: the kernel gives a new file the user id of the thread that
  // creates it.
  const auto owner = [](const std::string& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_uid;
  };

  pal::Token t;
  EXPECT_FALSE(pal::threadToken(t));
  EXPECT_EQ(pal::lastError(), pal::win32::ERROR_NO_TOKEN_);
  ASSERT_TRUE(pal::userToken(nobody->pw_uid, 0, t));
  // A thread that was running before keeps the process's identity meanwhile.
  std::promise<void> impersonating;
  // Started before impersonate, because on Linux a new thread inherits the credentials of its
  // creator. It waits for the promise so that its file is written while the main thread is
  // impersonating.
  std::thread other([&, go = impersonating.get_future()]() mutable {
    go.wait();
    std::ofstream(dir + "/other-thread") << "x";
  });
  ASSERT_TRUE(pal::impersonate(t));
  std::ofstream(dir + "/as-user") << "x";
  impersonating.set_value();
  // Joined before the revert; otherwise the other thread might write only after impersonation had
  // ended, which would prove nothing.
  other.join();
  pal::Token seen;
  EXPECT_TRUE(pal::threadToken(seen));
  EXPECT_EQ(seen.uid, nobody->pw_uid);
  ASSERT_TRUE(pal::revertToSelf());
  std::ofstream(dir + "/as-self") << "x";

  EXPECT_EQ(owner(dir + "/as-user"), nobody->pw_uid);
  EXPECT_EQ(owner(dir + "/other-thread"), 0u);
  EXPECT_EQ(owner(dir + "/as-self"), 0u);
  // Back to the state at the start, where the thread has no token of its own.
  EXPECT_FALSE(pal::threadToken(seen));
}

TEST_F(PalSecurityTest, LogonOfAnUnknownUserFails) {
  EXPECT_FALSE(pal::logonUser(u"tvq-no-such-user-here", u"wrong"));
  EXPECT_EQ(pal::lastError(), pal::win32::ERROR_LOGON_FAILURE_);
}

TEST(PalSessionProvider, SystemProviderWithoutLogindKnowsNoUserSession) {
  // This folder exists only where systemd is the running init.
  if (std::filesystem::exists("/run/systemd/system")) GTEST_SKIP() << "systemd and logind run here";
  auto provider = pal::sessionProvider();
  // Starts as 9, so the 0 checked below must have been written by the call.
  uint32_t id = 9;
  EXPECT_FALSE(provider->activeConsoleSession(id));
  ASSERT_TRUE(provider->sessionOfProcess(static_cast<int32_t>(::getpid()), id));
  EXPECT_EQ(id, 0u);
  uint32_t uid = 0;
  // Session 0 exists but has no user, hence no token; session 5 does not exist at all, hence the
  // other error.
  EXPECT_FALSE(provider->sessionUser(0, uid));
  EXPECT_EQ(pal::lastError(), pal::win32::ERROR_NO_TOKEN_);
  EXPECT_FALSE(provider->sessionUser(5, uid));
  EXPECT_EQ(pal::lastError(), pal::win32::ERROR_CTX_WINSTATION_NOT_FOUND_);
}

TEST(PalIdentity, NamesAndOwnersMapToIds) {
  EXPECT_EQ(pal::effectiveUserId(), static_cast<uint32_t>(::geteuid()));
  uint32_t id = 7;
  ASSERT_TRUE(pal::userIdOfName("root", id));
  EXPECT_EQ(id, 0u);
  ASSERT_TRUE(pal::groupIdOfName("root", id));
  EXPECT_EQ(id, 0u);
  EXPECT_FALSE(pal::userIdOfName("tvq-no-such-user", id));
  EXPECT_EQ(pal::lastError(), pal::win32::ERROR_NONE_MAPPED_);
  EXPECT_FALSE(pal::groupIdOfName("tvq-no-such-group", id));
  EXPECT_EQ(pal::lastError(), pal::win32::ERROR_NONE_MAPPED_);

  // The process id keeps test runs going on at the same time from sharing the file.
  const std::string file = std::filesystem::temp_directory_path() / ("tvq-owner-" + std::to_string(::getpid()));
  std::ofstream(file) << "x";
  ASSERT_TRUE(pal::posixFileOwner(file, id));
  EXPECT_EQ(id, static_cast<uint32_t>(::geteuid()));
  std::filesystem::remove(file);
  // The same path once the file is gone: the lookup fails as not found.
  EXPECT_FALSE(pal::posixFileOwner(file, id));
  EXPECT_EQ(pal::lastError(), pal::win32::ERROR_FILE_NOT_FOUND_);
}

}  // namespace

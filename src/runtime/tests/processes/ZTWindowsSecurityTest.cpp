#include "runtime/processes/ZTWindowsSecurity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "pal/security/PalSecurity.h"
#include "pal/wait/PalWait.h"
#include "runtime/platform/ZTPlatform.h"
#include "runtime/tests/TestSupport.h"
#include "runtime/tests/processes/ZTProcessTestSupport.h"

namespace {

using zttest::narrow;

pal::Token tokenOf(uint32_t uid, uint32_t session, std::vector<uint32_t> groups = {}) {
  pal::Token t;
  t.uid = uid;
  t.gid = uid;
  t.groups = std::move(groups);
  t.sessionId = session;
  return t;
}

class ZTWindowsSecurityTest : public ::testing::Test {
 protected:
  zttest::FakeSessionsScope sessions_;
};

TEST_F(ZTWindowsSecurityTest, AdministratorsAndElevation) {
  const pal::Token root = tokenOf(0, 1), user = tokenOf(4242, 1);
  EXPECT_EQ(ZTWindowsSecurity::getAdminGroupStatus(&root).getCode(), ZTStatus::eYes);
  EXPECT_EQ(ZTWindowsSecurity::needsElevation(&root).getCode(), ZTStatus::eNo);
  EXPECT_EQ(ZTWindowsSecurity::needsElevation(&user).getCode(), ZTWindowsSecurityError::eNotAdmin);
  EXPECT_EQ(ZTWindowsSecurity::isAdministrator(&user).getCode(), ZTStatus::eNo);
  EXPECT_EQ(ZTWindowsSecurity::getAdminGroupStatus(nullptr).getCode(), ZTError::eBadParameter);
  if (uint32_t sudo = 0; pal::groupIdOfName("sudo", sudo)) {
    // A member who is not root: present for deny only until elevated.
    const pal::Token filtered = tokenOf(4242, 1, {sudo});
    EXPECT_EQ(ZTWindowsSecurity::getAdminGroupStatus(&filtered).getCode(), ZTWindowsSecurityError::eDenyOnly);
    EXPECT_EQ(ZTWindowsSecurity::needsElevation(&filtered).getCode(), ZTStatus::eYes);
    EXPECT_EQ(ZTWindowsSecurity::isAdministrator(&filtered).getCode(), ZTStatus::eYes);
  }
}

TEST_F(ZTWindowsSecurityTest, TokenUserNames) {
  ZTString name;
  const pal::Token system = tokenOf(0, 0);
  EXPECT_EQ(ZTWindowsSecurity::getTokenUserName(&system, name, false).getCode(), ZTError::eUnexpected);
  ASSERT_FALSE(ZTWindowsSecurity::getTokenUserName(&system, name, true).isError());
  EXPECT_EQ(narrow(name.c_str()), "S-1-5-18");
  EXPECT_EQ(ZTWindowsSecurity::getTokenUserName(nullptr, name, false).getCode(), ZTError::eNotFound);
  EXPECT_EQ(ZTWindowsSecurity::isLocalSystemToken(system).getCode(), ZTStatus::eYes);

  const std::optional<uint32_t> nobody = zttest::nobodyUid();
  if (!nobody) GTEST_SKIP() << "no user nobody";
  ZTString computer;
  ASSERT_FALSE(ZTPlatform::getComputerName(computer).isError());
  const pal::Token user = tokenOf(*nobody, 1);
  ASSERT_FALSE(ZTWindowsSecurity::getTokenUserName(&user, name, false).isError());
  EXPECT_EQ(narrow(name.c_str()), narrow(computer.c_str()) + "\\nobody");

  // The user of our own session, and of the console.
  sessions_.sessions->users[0] = *nobody;
  if (pal::effectiveUserId() == 0) {
    ASSERT_FALSE(ZTWindowsSecurity::getLoggedOnUserName(name, false).isError());
    EXPECT_EQ(narrow(name.c_str()), narrow(computer.c_str()) + "\\nobody");
    sessions_.sessions->console = 4;
    sessions_.sessions->users[4] = *nobody;
    ASSERT_FALSE(ZTWindowsSecurity::getActiveConsoleUserName(name, true).isError());
    EXPECT_EQ(narrow(name.c_str()), "S-1-22-1-" + std::to_string(*nobody));
  }
}

TEST_F(ZTWindowsSecurityTest, SessionsAndTheirUsers) {
  uint32_t id = 0;
  EXPECT_FALSE(ZTWindowsSecurity::getActiveConsoleSessionId(&id, 1));
  sessions_.sessions->console = 3;
  ASSERT_TRUE(ZTWindowsSecurity::getActiveConsoleSessionId(&id, 5));
  EXPECT_EQ(id, 3u);

  // No console yet: asked again while one may attach, once on a machine without a seat.
  sessions_.sessions->console.reset();
  sessions_.sessions->consoleQueries = 0;
  EXPECT_FALSE(ZTWindowsSecurity::getActiveConsoleSessionId(&id, 2));
  EXPECT_EQ(sessions_.sessions->consoleQueries, 2);
  sessions_.sessions->seat = false;
  sessions_.sessions->consoleQueries = 0;
  EXPECT_FALSE(ZTWindowsSecurity::getActiveConsoleSessionId(&id, 5));
  EXPECT_EQ(sessions_.sessions->consoleQueries, 1);
  sessions_.sessions->console = 3;

  sessions_.sessions->processes[static_cast<int32_t>(pal::currentProcessId())] = 3;
  ASSERT_FALSE(ZTWindowsSecurity::processIdToSessionId(static_cast<uint32_t>(pal::currentProcessId()), &id).isError());
  EXPECT_EQ(id, 3u);

  sessions_.sessions->users[3] = 0u;
  sessions_.sessions->users[8] = std::nullopt;
  bool noUser = true;
  ASSERT_FALSE(ZTWindowsSecurity::hasNoLoggedOnUser(3, noUser).isError());
  EXPECT_FALSE(noUser);
  ASSERT_FALSE(ZTWindowsSecurity::hasNoLoggedOnUser(8, noUser).isError());
  EXPECT_TRUE(noUser);
  ZTResult missing = ZTWindowsSecurity::hasNoLoggedOnUser(9, noUser);
  EXPECT_TRUE(missing.isError());
  EXPECT_NE(std::u16string(missing.getMessage()).find(u"The token query is for a session that does not exist."),
            std::u16string::npos);
  EXPECT_TRUE(ZTWindowsSecurity::isUserLoggedOnHere());
}

TEST_F(ZTWindowsSecurityTest, ImpersonationNeedsLocalSystem) {
  sessions_.sessions->processes[static_cast<int32_t>(pal::currentProcessId())] = 2;
  EXPECT_EQ(ZTWindowsSecurity::impersonateLoggedOnUser(true, ZTImpersonationMode::eOwnSession).getCode(),
            ZTError::eNoAccess);
  zttest::LogCaptureScope log;
  {
    ZTImpersonator never(ZTImpersonationMode::eOwnSession);
  }
  EXPECT_TRUE(log.capture->contains(
      u"ZTImpersonator::~ZTImpersonator() - The start method was never invoked for this ZTImpersonator object."));
  ZTImpersonator refused(ZTImpersonationMode::eOwnSession);
  EXPECT_EQ(refused.start().getCode(), ZTError::eNoAccess);
  EXPECT_FALSE(refused.isImpersonating());
}

TEST_F(ZTWindowsSecurityTest, ImpersonatorActsAsTheSessionUser) {
  if (pal::effectiveUserId() != 0) GTEST_SKIP() << "needs root";
  const std::optional<uint32_t> nobody = zttest::nobodyUid();
  if (!nobody) GTEST_SKIP() << "no user nobody";
  std::string dir;
  ASSERT_TRUE(pal::createUniqueFolder("/tmp/tvq-imp-", dir));
  std::filesystem::permissions(dir, static_cast<std::filesystem::perms>(0777));
  const auto owner = [](const std::string& p) {
    uint32_t uid = 0xFFFFFFFFu;
    pal::posixFileOwner(p, uid);
    return uid;
  };
  // Mode 2: nobody in our own session, so the console user follows.
  sessions_.sessions->users[0] = std::nullopt;
  sessions_.sessions->console = 6;
  sessions_.sessions->users[6] = *nobody;
  {
    ZTImpersonator imp(ZTImpersonationMode::eOwnThenConsole);
    ZTResult r = imp.start();
    ASSERT_FALSE(r.isError()) << narrow(r.getMessage());
    EXPECT_TRUE(imp.isImpersonating());
    std::ofstream(std::string(dir) + "/as-user") << "x";
  }
  std::ofstream(std::string(dir) + "/after") << "x";
  EXPECT_EQ(owner(std::string(dir) + "/as-user"), *nobody);
  EXPECT_EQ(owner(std::string(dir) + "/after"), 0u);
  std::filesystem::remove_all(dir);
}

TEST_F(ZTWindowsSecurityTest, LogonChecks) {
  EXPECT_EQ(ZTWindowsSecurity::logonUser(u".", u"tvq-no-such-user-here", u"wrong").getCode(), ZTStatus::eNo);
  EXPECT_FALSE(ZTWindowsSecurity::grantEveryoneAccess(pal::Handle(), 1, 0x2019D).isError());
}

}  // namespace

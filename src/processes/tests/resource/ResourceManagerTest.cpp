// Where the resource library's name comes from, which stored copy wins, and what a root process
// refuses to load.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pal/security/PalSecurity.h"
#include "processes/resource/ResourceManager.h"
#include "processes/tests/support/ProcessesTestSupport.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "runtime/registry/ZTClearEntry.h"
#include "testsupport/TvqSysRoot.h"

namespace {

using proctest::LogCapture;
using proctest::narrow;

class ResourceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZTResourceLibrary::unloadForTesting();
    root_.write("prog/res_cmd.strings", "1=command line\n");
    root_.write("prog/res_user.strings", "1=user key\n");
    root_.write("prog/res_machine.strings", "1=machine key\n");
    root_.write("elsewhere/res_evil.strings", "1=evil\n");
  }
  void TearDown() override { ZTResourceLibrary::unloadForTesting(); }
  static void store(bool machine, const std::string& name) {
    std::unique_ptr<ZTRegistryEntry> key(machine ? ztNewMachineClearEntry(resourceRegistryPath())
                                                 : ztNewClearEntry(resourceRegistryPath()));
    ASSERT_FALSE(key->writeString(u"ResourceDll", ZTString(name.c_str()).c_str()).isError());
  }
  static bool userValueExists() {
    std::unique_ptr<ZTRegistryEntry> key(ztNewClearEntry(resourceRegistryPath()));
    return key->valueExists(u"ResourceDll").getCode() == ZTStatus::eYes;
  }
  // Loads as a process of `folder` would, and answers the loaded string 1 or the error code.
  std::string load(const char16_t* commandLine, bool root, const std::string& folder = "") {
    const ZTResult r = loadResourceLibrary(commandLine, u"", root, folder.empty() ? root_ / "prog" : folder);
    if (r.isError()) return std::to_string(r.getCode());
    const std::u16string* text = ZTResourceLibrary::getModuleHandle()->find(1);
    return text ? narrow(ZTString(text->c_str())) : "none";
  }
  tvqtest::SysRoot root_;
};

TEST_F(ResourceManagerTest, TheQueryStringFormWinsOverTheArgumentForm) {
  ZTString name;
  ASSERT_FALSE(getResourceDllName(u"\"C:\\Program Files\\x.exe\" \"A=1&ResourceDll=q.dll\"", u"-ResourceDll=t.dll", name)
                   .isError());
  EXPECT_EQ(narrow(name), "q.dll");
  ASSERT_FALSE(getResourceDllName(u"x.exe A=1", u"/S ResourceDll=t.dll", name).isError());
  EXPECT_EQ(narrow(name), "t.dll");
  EXPECT_EQ(getResourceDllName(u"x.exe A=1", u"ResourceDllX=t.dll", name).getCode(), ZTError::eNotFound);
}

struct NameCase {
  const char16_t* ownCommandLine;
  const char16_t* argumentText;
  const char* expected;  // empty: 2008
};

TEST_F(ResourceManagerTest, EveryFormOfTheResourceDllArgument) {
  const NameCase cases[] = {
      {u"x.exe \"A=1&ResourceDll=q.dll\"", u"\"/ResourceDll t.dll\"", "q.dll"},
      {u"x.exe ResourceDll=a%20b%26c.dll", u"", "a b&c.dll"},
      {u"x.exe ResourceDll=C:\\My Files\\r.dll&A=1", u"", "C:\\My Files\\r.dll"},
      // An empty value names nothing; the argument form answers.
      {u"x.exe ResourceDll=&A=1", u"\"/ResourceDll t.dll\"", "t.dll"},
      {u"x.exe", u"\"C:\\Program Files\\x.exe\" \"-ResourceDll C:\\My Files\\r.dll\" /S", "C:\\My Files\\r.dll"},
      {u"x.exe", u"x.exe \"+ResourceDll r.dll\"", "r.dll"},
      {u"x.exe", u"\"/ResourceDll r.dll\" \"/ResourceDll s.dll\"", "s.dll"},
      {u"x.exe", u"-ResourceDll=t.dll", "t.dll"},
      {u"x.exe", u"\"ResourceDll=C:\\My Files\\t.dll\"", "C:\\My Files\\t.dll"},
      // Unquoted, the name is an argument of its own.
      {u"x.exe", u"/ResourceDll t.dll", ""},
      {u"x.exe", u"\"/ResourceDll\" /ResourceDll=", ""},
      {u"x.exe", u"\"/resourcedll t.dll\" -RESOURCEDLL=t.dll", ""},
      {u"x.exe", u"\"/ResourceDll t.dll", ""},
      {u"x.exe", u"", ""},
  };
  for (const NameCase& c : cases) {
    ZTString name;
    const ZTResult r = getResourceDllName(c.ownCommandLine, c.argumentText, name);
    if (*c.expected == 0) {
      EXPECT_EQ(r.getCode(), ZTError::eNotFound) << narrow(c.argumentText) << " gave " << narrow(name);
      continue;
    }
    ASSERT_FALSE(r.isError()) << narrow(c.ownCommandLine) << " " << narrow(c.argumentText);
    EXPECT_EQ(narrow(name), c.expected) << narrow(c.ownCommandLine) << " " << narrow(c.argumentText);
  }
}

TEST_F(ResourceManagerTest, TheCommandLineThenTheStoredValueThenNone) {
  LogCapture log;
  EXPECT_EQ(load(u"x.exe", false), std::to_string(ZTError::eNotFound));
  EXPECT_TRUE(log.contains("No resource specified"));
  store(false, "res_user.strings");
  EXPECT_EQ(load(u"x.exe", false), "user key");
  ZTResourceLibrary::unloadForTesting();
  EXPECT_EQ(load(u"x.exe ResourceDll=res_cmd.strings", false), "command line");
  ZTResourceLibrary::unloadForTesting();
  if (pal::effectiveUserId() != 0) GTEST_SKIP() << "only root writes the machine key";
  store(true, "res_machine.strings");
  EXPECT_EQ(load(u"x.exe", false), "machine key");
  EXPECT_FALSE(userValueExists()) << "the machine value removes the stale per-user copy";
}

TEST_F(ResourceManagerTest, StoringPrefersTheMachineKey) {
  ZTString name;
  ASSERT_FALSE(resolveResourceDll(u"-ResourceDll=res_cmd.strings", name).isError());
  ResourceDllSource source = ResourceDllSource::eCommandLine;
  ASSERT_FALSE(readStoredResourceDll(name, &source).isError());
  EXPECT_EQ(narrow(name), "res_cmd.strings");
  EXPECT_EQ(source, pal::effectiveUserId() == 0 ? ResourceDllSource::eMachineKey : ResourceDllSource::eUserKey);
}

// A root process takes a name a user could have chosen only from the product's own folder.
TEST_F(ResourceManagerTest, ARootProcessLoadsUserChosenLibrariesOnlyFromItsOwnFolder) {
  const std::string evil = root_ / "elsewhere/res_evil.strings";
  const std::u16string onLine = u"x.exe ResourceDll=" + std::u16string(ZTString(evil.c_str()).c_str());
  EXPECT_EQ(load(onLine.c_str(), true), std::to_string(ZTError::eNoAccess));
  EXPECT_EQ(load(u"x.exe ResourceDll=../elsewhere/res_evil.strings", true), std::to_string(ZTError::eNoAccess));
  store(false, evil);
  EXPECT_EQ(load(u"x.exe", true), std::to_string(ZTError::eNoAccess));
  EXPECT_EQ(load(u"x.exe", false), "evil") << "a process of the user may load its own choice";
  ZTResourceLibrary::unloadForTesting();
  EXPECT_EQ(load(u"x.exe ResourceDll=res_cmd.strings", true), "command line");
}

// The argument form is held to the same folder rule as the query-string form.
TEST_F(ResourceManagerTest, ARootProcessHoldsTheArgumentFormToItsOwnFolderToo) {
  const std::string evil = root_ / "elsewhere/res_evil.strings";
  const std::u16string quoted = u"\"/ResourceDll " + std::u16string(ZTString(evil.c_str()).c_str()) + u"\"";
  auto loadArgument = [this](const std::u16string& argumentText) {
    const ZTResult r = loadResourceLibrary(u"x.exe", argumentText.c_str(), true, root_ / "prog");
    if (r.isError()) return std::to_string(r.getCode());
    const std::u16string* text = ZTResourceLibrary::getModuleHandle()->find(1);
    return text ? narrow(ZTString(text->c_str())) : std::string("none");
  };
  EXPECT_EQ(loadArgument(quoted), std::to_string(ZTError::eNoAccess));
  EXPECT_EQ(loadArgument(u"\"-ResourceDll ../elsewhere/res_evil.strings\""), std::to_string(ZTError::eNoAccess));
  EXPECT_EQ(loadArgument(u"\"-ResourceDll res_cmd.strings\""), "command line");
}

}  // namespace

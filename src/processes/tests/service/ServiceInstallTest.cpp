// What installing and removing the service leaves behind: the shortcuts and their list, and the
// program files removed with the service.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "pal/files/PalFiles.h"
#include "pal/text/PalText.h"
#include "processes/service/CService.h"
#include "runtime/startup/ZTRuntimeInit.h"
#include "testsupport/TvqSysRoot.h"

namespace {

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ServiceInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root_ / "bin");
    std::u16string bin;
    ASSERT_TRUE(pal::unmapPath(root_ / "bin", bin));
    service_.setProgramFolderForTesting(ZTString(bin.c_str()) + u"\\");
  }
  static std::string posixOf(const std::string& windowsPath) {
    std::string posix;
    EXPECT_TRUE(pal::mapPath(pal::utf8ToUtf16(windowsPath), posix)) << windowsPath;
    return posix;
  }

  ZTRuntimeInit runtime_;
  tvqtest::SysRoot root_;
  CService service_{u"res.strings", u"tvq_service \"Start=install_manual\""};
};

TEST_F(ServiceInstallTest, ShortcutsAreListedAndGoWithTheirGroupFolder) {
  service_.createShortcuts();
  const std::string list = root_.read("bin/shortcuts.txt");
  const size_t firstEnd = list.find("\r\n");
  ASSERT_NE(firstEnd, std::string::npos) << list;
  ASSERT_EQ(list.substr(list.size() - 2), "\r\n") << list;
  const std::string desktop = posixOf(list.substr(0, firstEnd));
  const std::string startMenu = posixOf(list.substr(firstEnd + 2, list.size() - firstEnd - 4));
  for (const std::string& shortcut : {desktop, startMenu}) {
    ASSERT_TRUE(std::filesystem::exists(shortcut)) << shortcut;
    const std::string text = fileText(shortcut);
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos) << text;
    const std::string arguments =
        " \"Start=start_session&Action=Join&Trigger=Shortcut&ServiceAllowed=YES&StartAsService=YES\"\n";
    EXPECT_NE(text.find(arguments), std::string::npos) << text;
  }
  const std::filesystem::path group = std::filesystem::path(startMenu).parent_path();
  service_.removeShortcuts();
  EXPECT_FALSE(std::filesystem::exists(desktop));
  EXPECT_FALSE(std::filesystem::exists(startMenu));
  EXPECT_FALSE(std::filesystem::exists(group)) << "the start menu's group folder stayed";
  EXPECT_TRUE(root_.exists("bin/shortcuts.txt")) << "the list stays";
}

TEST_F(ServiceInstallTest, RemovalDeletesTheProgramFilesOfItsListOnly) {
  const char* const listed[] = {"tvq_host", "tvq_comm_customer", "tvq_processfactory", "tvq_winlogon.dll"};
  for (const char* name : listed) root_.write(std::string("bin/") + name, "x");
  root_.write("bin/tvq_service", "x");
  root_.write("bin/notes.txt", "x");
  service_.deleteProgramFiles();
  for (const char* name : listed) EXPECT_FALSE(root_.exists(std::string("bin/") + name)) << name;
  EXPECT_TRUE(root_.exists("bin/tvq_service"));
  EXPECT_TRUE(root_.exists("bin/notes.txt"));
}

}  // namespace

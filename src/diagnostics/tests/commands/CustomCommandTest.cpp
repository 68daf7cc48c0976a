#include "diagnostics/commands/CustomCommand.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "diagnostics/inventory/InventoryStrings.h"
#include "diagnostics/inventory/SystemInformation.h"
#include "diagnostics/report/XmlBuffer.h"
#include "diagnostics/tests/DiagnosticsTestSupport.h"
#include "diagnostics/tests/inventory/FakeInventorySource.h"
#include "pal/registry/PalRegistry.h"
#include "runtime/containers/ZTContainer.h"
#include "testsupport/TvqSysRoot.h"

using namespace CustomCommands;

namespace {

using diagtest::u16;
ZTString zt(const std::string& utf8) { return ZTString(utf8.c_str()); }

ZTContainer command(const char16_t* label, const char16_t* type, const char16_t* path) {
  ZTContainer c;
  if (label) c.setString(u"Label", label);
  if (type) c.setString(u"Type", type);
  if (path) c.setString(u"Path", path);
  return c;
}

ZTContainer requestWith(const std::vector<ZTContainer>& commands, const char16_t* name = u"List") {
  ZTContainer list;
  list.setString(u"Name", name);
  list.setContainerArray(u"Commands", commands);
  ZTContainer request;
  request.setStringArray(u"DiagnosticsCategories", {});
  request.setContainerArray(u"CustomDiagnostics", std::vector<ZTContainer>{list});
  return request;
}

std::u16string written(const RDCommand& c) {
  ZTWideBuffer buffer;
  {
    XmlBuffer root(u"R", &buffer);
    c.saveXML(root);
  }
  return diagtest::units(buffer);
}

TEST(CustomCommandTest, ExpandsEnvironmentAndSpecialFolders) {
  tvqtest::SysRoot root;
  setenv("TVQ_DIAG_VAR", "value", 1);
  // Under a system root the roaming application data is the user's folder below it.
  const auto uid = tvqtest::shellFirstLine("id -u");
  ASSERT_TRUE(uid);
  root.write("home/" + *uid + "/.config/app/settings.txt", "x");
  EXPECT_EQ(u16(expandPath(u"a%TVQ_DIAG_VAR%b%TVQ_DIAG_VAR%")), u"avaluebvalue");
  EXPECT_EQ(u16(expandPath(u"%TVQ_DIAG_UNKNOWN%\\x")), u"\\x");
  EXPECT_EQ(u16(expandPath(u"100% sure")), u"100% sure");
  RDFileCommand file(u"f", u"file", u"%APPDATA%\\app\\settings.txt");
  EXPECT_TRUE(file.run());
  EXPECT_EQ(file.content(), "x");
  unsetenv("TVQ_DIAG_VAR");
}

TEST(CustomCommandTest, FileCommandWritesBase64InLinesOf76) {
  tvqtest::SysRoot root;
  std::string content;
  for (int i = 0; i < 200; ++i) content += static_cast<char>(i);
  root.write("data.bin", content);
  RDFileCommand file(u"Data", u"File", zt(root / "data.bin"));
  ASSERT_TRUE(file.run());
  EXPECT_EQ(file.content(), content);
  const std::u16string xml = written(file);
  const size_t start = xml.find(u"Encoding=\"Base64\">") + 18;
  const std::u16string body = xml.substr(start, xml.find(u"</RDFileCommand>") - start);
  // 200 bytes give 268 characters: three full lines and one of 40.
  EXPECT_EQ(body.size(), 268u + 3 * 10);  // each CR LF written as "&#13;&#10;"
  EXPECT_EQ(body.find(u"&#13;&#10;"), 76u);
  EXPECT_NE(xml.find(u"CodePage=\"65001\""), std::u16string::npos);
}

TEST(CustomCommandTest, FileCommandRefusesFifosAndOversizedFiles) {
  tvqtest::SysRoot root;
  ASSERT_TRUE(tvqtest::shellRun("mkfifo " + (root / "pipe") + " && truncate -s " +
                                std::to_string(kMaxFileBytes + 1) + " " + (root / "big")));
  root.write("small", "ok");
  struct Case {
    const char* name;
    bool read;
  };
  for (const Case c : {Case{"pipe", false}, Case{"big", false}, Case{"small", true}, Case{"missing", false}}) {
    RDFileCommand file(u"l", u"file", zt(root / c.name));
    EXPECT_EQ(file.run(), c.read) << c.name;
    if (!c.read) {
      EXPECT_TRUE(file.content().empty()) << c.name;
      EXPECT_EQ(written(file).find(u"Encoding=\"Base64\"></RDFileCommand>") != std::u16string::npos, true);
    }
  }
}

TEST(CustomCommandTest, RegistryValueFormats) {
  struct Case {
    uint32_t type;
    std::vector<uint8_t> data;
    std::u16string text;
  };
  const Case cases[] = {
      {1, {'h', 0, 'i', 0, 0, 0, 'x', 0}, u"hi"},
      {3, {0x00, 0xab, 0x10}, u"00 ab 10 "},
      {4, {1, 0, 0, 0}, u"0x00000001 (1)"},
      {4, {0xff, 0xff, 0xff, 0xff}, u"0xffffffff (-1)"},
      {5, {0, 0, 1, 2}, u"0x00000102 (258)"},
      {7, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}, u"a b"},
      {7, {'a', 0, 0, 0}, u""},
      {11, {1, 2, 3, 4, 5, 6, 7, 8}, u"0x0807060504030201"},
      {2, {'x', 0, 0, 0}, u""},
      {4, {1, 2}, u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(u16(RDRegCommand::formatValue(c.type, c.data.data(), static_cast<uint32_t>(c.data.size()))), c.text)
        << c.type;
  }
}

class RegistryCommandTest : public ::testing::Test {
 protected:
  tvqtest::SysRoot root;
  pal::RegKey key;

  void SetUp() override {
    ASSERT_EQ(pal::RegKey::create(pal::RegRoot::CurrentUser, u"Software\\DiagTest", pal::reg::KEY_ALL_ACCESS_, key), 0u);
    const uint32_t one = 1;
    key.setValue(u"", pal::reg::REG_DWORD_, &one, 4);
    key.setValue(u" Spaced\t", pal::reg::REG_SZ_, u"v", 4);
    pal::RegKey sub;
    ASSERT_EQ(key.createSubKey(u"Child", pal::reg::KEY_ALL_ACCESS_, sub), 0u);
    sub.setValue(u"inner", pal::reg::REG_SZ_, u"w", 4);
  }
};

TEST_F(RegistryCommandTest, TreeDumpsSubKeysAndKeyReadsItsOwnValues) {
  auto tree = makeCommand(u"Tree", u"Registry Tree", u"HKEY_CURRENT_USER\\Software\\DiagTest");
  auto single = makeCommand(u"Key", u"registry key", u"hkey_current_user\\Software\\DiagTest");
  ASSERT_TRUE(tree && single);
  ASSERT_TRUE(tree->run());
  ASSERT_TRUE(single->run());
  const auto& treeRoot = static_cast<RDRegCommand&>(*tree).root();
  ASSERT_EQ(treeRoot->values.size(), 2u);
  EXPECT_EQ(u16(treeRoot->values[0]->name), u"(Default)");
  EXPECT_EQ(u16(treeRoot->values[0]->value), u"0x00000001 (1)");
  EXPECT_EQ(u16(treeRoot->values[1]->name), u"Spaced");
  ASSERT_EQ(treeRoot->folders.size(), 1u);
  EXPECT_EQ(u16(treeRoot->folders[0]->name), u"Child");
  EXPECT_TRUE(static_cast<RDRegCommand&>(*single).root()->folders.empty());
}

TEST_F(RegistryCommandTest, MissingKeysAndUnknownRootsAreNotFound) {
  for (const char16_t* path : {u"HKEY_CURRENT_USER\\Software\\Absent", u"HKEY_NOWHERE\\x", u"NoBackslash"}) {
    RDRegCommand command(u"l", u"registry key", path, false);
    EXPECT_FALSE(command.run());
    EXPECT_FALSE(command.found());
    EXPECT_EQ(u16(command.status()), u"Key Not Found");
  }
}

TEST_F(RegistryCommandTest, DumpStopsPastTheDataLimitAndSaysSoInTheLabel) {
  const std::vector<uint8_t> block(1 << 20, 0x5a);
  for (int i = 0; i < 6; ++i) {
    const std::u16string name = u"blob" + std::u16string(1, static_cast<char16_t>(u'0' + i));
    ASSERT_EQ(key.setValue(name, pal::reg::REG_BINARY_, block.data(), static_cast<uint32_t>(block.size())), 0u);
  }
  RDRegCommand command(u"Big", u"registry key", u"HKEY_CURRENT_USER\\Software\\DiagTest", false);
  ASSERT_TRUE(command.run());
  EXPECT_EQ(u16(command.label()), u"Big" + u16(inventory_text::text(3162)));
  EXPECT_LT(command.root()->values.size(), 8u);
}

TEST(CustomCommandListTest, ListKeepsTheCommandsBeforeOneThatLacksItsPath) {
  SystemInformation inventory(std::make_shared<FakeInventorySource>());
  inventory.setRequest(requestWith({command(u"a", u"file", u"/x"), command(u"b", u"file", nullptr),
                                    command(u"c", u"file", u"/y")}));
  ASSERT_EQ(inventory.commandLists().count(), 1u);
  const auto section = inventory.commandLists().at(0);
  EXPECT_EQ(section->getImage(), 10);
  EXPECT_EQ(section->titles(), (std::vector<ZTString>{u"Label", u"Type", u"Value"}));
  ASSERT_EQ(section->rows().size(), 1u);
  EXPECT_EQ(section->rows()[0], (PropSection::Row{u"a", u"file", u"/x"}));
}

TEST(CustomCommandListTest, ReportWithCommandsReadsBack) {
  tvqtest::SysRoot root;
  root.write("notes.txt", "line1\r\nline2 <&>\n");
  pal::RegKey key;
  ASSERT_EQ(pal::RegKey::create(pal::RegRoot::CurrentUser, u"Software\\DiagRead\\Sub", pal::reg::KEY_ALL_ACCESS_, key), 0u);
  const uint32_t seven = 7;
  key.setValue(u"n", pal::reg::REG_DWORD_, &seven, 4);
  key.setValue(u"empty", pal::reg::REG_SZ_, u"", 2);
  SystemInformation inventory(std::make_shared<FakeInventorySource>());
  inventory.setRequest(requestWith({command(u"Notes", u"file", zt(root / "notes.txt").c_str()),
                                    command(u"Ver", u"Version Information", u"/bin/sh"),
                                    command(u"Reg", u"registry tree", u"HKEY_CURRENT_USER\\Software\\DiagRead"),
                                    command(u"Odd", u"unknown word", u"x")}));
  inventory.collect();
  ZTMemBlock block;
  ASSERT_FALSE(inventory.writeReport(block).isError());
  const std::u16string report = diagtest::units(block);
  EXPECT_EQ(diagtest::xmllintComplaint(report), "");

  SystemInformation reader(std::make_shared<FakeInventorySource>());
  parseXml(reader, report.data(), static_cast<uint32_t>(report.size()));
  ASSERT_EQ(reader.commandResults().size(), 1u);
  const auto& commands = reader.commandResults()[0].commands;
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(u16(reader.commandResults()[0].name), u"List");
  EXPECT_EQ(static_cast<RDFileCommand&>(*commands[0]).content(), "line1\r\nline2 <&>\n");
  const auto values = static_cast<RDVersionCommand&>(*commands[1]).values();
  ASSERT_EQ(values->rows().size(), 1u);
  EXPECT_EQ(values->rows()[0], (PropSection::Row{u"Ver", u"N/A"}));
  const auto& regRoot = static_cast<RDRegCommand&>(*commands[2]).root();
  EXPECT_EQ(u16(regRoot->name), u"Software\\DiagRead");
  ASSERT_EQ(regRoot->folders.size(), 1u);
  const auto& sub = regRoot->folders[0];
  EXPECT_EQ(u16(sub->name), u"Sub");
  ASSERT_EQ(sub->values.size(), 2u);
  EXPECT_EQ(sub->values[0]->type, 4u);
  EXPECT_EQ(u16(sub->values[0]->value), u"0x00000007 (7)");
  EXPECT_TRUE(sub->values[1]->value.empty());
}

}  // namespace

namespace {

// Ending one inventory (its plug-in going away) must not stop the commands of the next one.
TEST(CustomCommandListTest, CancelStopsOnlyItsOwnInventory) {
  tvqtest::SysRoot root;
  root.write("f.txt", "data");
  const ZTContainer list = requestWith({command(u"F", u"file", zt(root / "f.txt").c_str())});
  SystemInformation cancelled(std::make_shared<FakeInventorySource>());
  cancelled.setRequest(list);
  EXPECT_TRUE(cancelled.cancel());
  cancelled.collect();
  EXPECT_TRUE(cancelled.commandResults().empty());
  SystemInformation next(std::make_shared<FakeInventorySource>());
  next.setRequest(list);
  next.collect();
  ASSERT_EQ(next.commandResults().size(), 1u);
  EXPECT_EQ(static_cast<RDFileCommand&>(*next.commandResults()[0].commands[0]).content(), "data");
  EXPECT_FALSE(SystemInformation::processCancelled());
}

}  // namespace

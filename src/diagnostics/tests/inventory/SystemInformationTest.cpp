/*
 * Tests how SystemInformation turns a request and the facts of a source into sections and an XML
 * report. Most tests fill a FakeInventorySource, set a request, collect, and then look at the rows
 * of a section or at the report text. The request decides which categories are gathered, so it has
 * to be set before collecting. The static text functions are tested on their own with tables of
 * input and expected output. The last test closes the circle by parsing a written report into a
 * second object and comparing both.
 */
#include "diagnostics/inventory/SystemInformation.h"

#include <gtest/gtest.h>

#include "diagnostics/inventory/InventoryStrings.h"
#include "diagnostics/tests/DiagnosticsTestSupport.h"
#include "diagnostics/tests/inventory/FakeInventorySource.h"
#include "runtime/containers/ZTContainer.h"

namespace {

using inventory_text::text;

using diagtest::u16;

// Splits at CR LF and keeps the text after the last break even when it is empty, so n breaks give
// n + 1 entries: "a\r\nb" gives two, and "a\r\n" gives "a" and an empty one.
std::vector<std::u16string> lines(const std::u16string& text) {
  std::vector<std::u16string> out;
  size_t start = 0;
  for (size_t at; (at = text.find(u"\r\n", start)) != std::u16string::npos; start = at + 2) {
    out.push_back(text.substr(start, at - start));
  }
  out.push_back(text.substr(start));
  return out;
}

ZTContainer requestFor(const std::vector<ZTString>& categories) {
  ZTContainer request;
  request.setStringArray(u"DiagnosticsCategories", categories);
  request.setContainerArray(u"CustomDiagnostics", std::vector<ZTContainer>{});
  return request;
}

std::u16string reportOf(SystemInformation& inventory) {
  ZTMemBlock block;
  // EXPECT is used because the ASSERT macros return without a value, which a function that returns
  // a string does not allow.
  EXPECT_FALSE(inventory.writeReport(block).isError());
  return diagtest::units(block);
}

// The fixture and the inventory share one source, so facts changed between two collections are
// seen by the second. The source has to be declared before the inventory, because members are
// initialized in the order of declaration and the inventory is built from it.
class SystemInformationTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeInventorySource> source = std::make_shared<FakeInventorySource>();
  SystemInformation inventory{source};

  // Finds the section by the numbered text that serves as its name. The result is null if no such
  // section was made, so callers that aren't sure of it assert it first.
  std::shared_ptr<PropSection> collected(const std::vector<ZTString>& categories, uint32_t nameId) {
    inventory.setRequest(requestFor(categories));
    inventory.collect();
    return inventory.categories().find(text(nameId));
  }
  // Takes the section name directly, since query sections use fixed names that can differ from the
  // requested category, as with Win32BIOS and Win32Bios.
  std::shared_ptr<PropSection> collectedQuery(const ZTString& category, const ZTString& section) {
    inventory.setRequest(requestFor({category}));
    inventory.collect();
    return inventory.categories().find(section);
  }
};

TEST_F(SystemInformationTest, EmptyReportIsFourLinesWithTheHeaderInOrder) {
  ZTContainer request;
  // The session number is written as unsigned 64-bit, so -1 becomes 2^64 - 1, which is
  // 18446744073709551615.
  request.setInt64(u"SessionID", -1);
  request.setString(u"RequestGenericTime", u"then");
  inventory.setRequest(request);
  inventory.collect();
  const std::u16string report = reportOf(inventory);
  const auto parts = lines(report);
  // With no categories the results element opens and closes on one line, which leaves four lines
  // in all.
  ASSERT_EQ(parts.size(), 4u) << diagtest::utf8(report);
  EXPECT_EQ(parts[0], u"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>");
  const ReportHeader& h = inventory.header();
  // The time stamp and the unique id differ from run to run, so they are taken from the header and
  // only their lengths are checked below. An empty adapter address gives ten zeros, and the
  // missing expert fields read Unknown.
  EXPECT_EQ(parts[1], u"<Diagnostics Product=\"Tessaly Customer\" Version=\"1.6 Build 309\" DST=\"0\" TimeZone=\"0\" "
                      u"Timestamp=\"" + u16(h.timestamp) + u"\" TimeGeneric=\"then\" MAC-Address=\"0000000000\" "
                      u"UniqueID=\"" + u16(h.uniqueId) + u"\" ExpertName=\"Unknown\" ExpertID=\"Unknown\" "
                      u"SessionID=\"18446744073709551615\">");
  EXPECT_EQ(parts[2], u" <DiagnosticsResults></DiagnosticsResults>");
  EXPECT_EQ(parts[3], u"</Diagnostics>");
  EXPECT_EQ(h.uniqueId.length(), 36);
  EXPECT_EQ(h.timestamp.length(), 14);
  EXPECT_EQ(inventory.categoryMask(), 0u);
  EXPECT_EQ(diagtest::xmllintComplaint(report), "");
}

TEST_F(SystemInformationTest, HeaderCarriesTheRequestAndTheZone) {
  source->zoneFacts = {true, -60};
  // The header writes the address in lower case without separators and keeps leading zeros, so
  // 0x00 and 0x2B become "00" and "2b".
  source->address = {0x00, 0x1a, 0x2B, 0x3c, 0x4d, 0x5e};
  ZTContainer request;
  request.setString(u"ExpertName", u"Eve <admin>");
  request.setInt32(u"ExpertID", -5);
  inventory.setRequest(request);
  inventory.collect();
  const ReportHeader& h = inventory.header();
  EXPECT_EQ(h.dst, 1);
  EXPECT_EQ(h.timeZone, -60);
  EXPECT_EQ(u16(h.macAddress), u"001a2b3c4d5e");
  EXPECT_EQ(u16(h.expertId), u"-5");
  // A session number missing from the request stays empty; it gets no Unknown as the expert fields
  // do.
  EXPECT_TRUE(h.sessionId.empty());
  // The angle brackets of the name have to be escaped, or the attribute would break the XML.
  EXPECT_NE(lines(reportOf(inventory))[1].find(u"ExpertName=\"Eve &lt;admin&gt;\" ExpertID=\"-5\" SessionID=\"\">"),
            std::u16string::npos);
}

// The mask is ready after setRequest, without collecting. Each request replaces the mask of the
// one before, unknown names such as "Nonsense" add no bit, and "Internet Explorer" selects the
// default browser category.
TEST_F(SystemInformationTest, CategoriesMatchWithoutCase) {
  struct Case {
    std::vector<ZTString> names;
    uint32_t mask;
  };
  const Case cases[] = {
      {{u"system summary", u"WIN32BIOS"}, category::eSystemSummary | category::eWin32Bios},
      {{u"Processes", u"Nonsense", u"Internet Explorer"}, category::eProcesses | category::eDefaultBrowser},
      {{u"Win32Antivirus", u"win32performance"}, category::eWin32Antivirus | category::eWin32Performance},
      {{}, 0},
  };
  for (const Case& c : cases) {
    inventory.setRequest(requestFor(c.names));
    EXPECT_EQ(inventory.categoryMask(), c.mask);
  }
  // A request that lacks the category array altogether is accepted and selects nothing.
  inventory.setRequest(ZTContainer());
  EXPECT_EQ(inventory.categoryMask(), 0u);
}

TEST_F(SystemInformationTest, SummaryRowsComeFromTheSource) {
  source->summaryFacts.osName = u"Debian GNU/Linux 12 (bookworm)";
  source->summaryFacts.computerName = u"host1";
  source->summaryFacts.totalMemory = uint64_t{8} << 30;
  // One byte short of 4 MB: available memory is rounded down, so the row shows 3 MB.
  source->summaryFacts.availableMemory = (uint64_t{3} << 20) + 1048575;
  source->address = {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  auto section = collected({u"System Summary"}, 3094);
  ASSERT_TRUE(section);
  EXPECT_EQ(section->getImage(), 0);
  const auto rows = section->rows();
  ASSERT_EQ(rows.size(), 16u);  // no serial number row
  EXPECT_EQ(u16(rows[0][0]), u16(text(3097)));
  EXPECT_EQ(u16(rows[0][1]), u"Debian GNU/Linux 12 (bookworm)");
  // This fact was left empty in the source, and the summary shows N/A for it.
  EXPECT_EQ(u16(rows[1][1]), u"N/A");
  EXPECT_EQ(u16(rows[2][1]), u"host1");
  EXPECT_EQ(u16(rows[13][1]), u"8192 MB");
  EXPECT_EQ(u16(rows[14][1]), u"3 MB");
  EXPECT_EQ(u16(rows[15][0]), u16(text(3113)));
  EXPECT_EQ(u16(rows[15][1]), u"AA-BB-CC-DD-EE-FF");

  // A serial number adds a row at index 15 and moves the adapter address to 16. Without one the
  // row is left out, not shown as N/A.
  source->summaryFacts.biosSerial = u"SN1";
  source->address.clear();
  const auto withSerial = collected({u"System Summary"}, 3094)->rows();
  ASSERT_EQ(withSerial.size(), 17u);
  EXPECT_EQ(u16(withSerial[15][1]), u"SN1");
  // The summary shows an empty address as five pairs of zeros, though a real one has six.
  EXPECT_EQ(u16(withSerial[16][1]), u"00-00-00-00-00");
}

TEST(SystemInformationTextTest, TotalMemoryRoundsToTheNearestMegabyte) {
  struct Case {
    uint64_t bytes;
    const char16_t* total;
    const char16_t* available;
  };
  const Case cases[] = {
      {uint64_t{8} << 30, u"8192 MB", u"8192 MB"},
      {(uint64_t{1} << 20) - 1, u"1 MB", u"0 MB"},
      {(uint64_t{3} << 19), u"2 MB", u"1 MB"},
      {0, u"0 MB", u"0 MB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(u16(SystemInformation::totalMemoryText(c.bytes)), c.total) << c.bytes;
    EXPECT_EQ(u16(SystemInformation::availableMemoryText(c.bytes)), c.available) << c.bytes;
  }
}

// Hours 0 and 12 both print as 12 and differ only in AM and PM, while 13 becomes 01. Month, day
// and hour are padded to two digits, and the year is cut to its last two.
TEST(SystemInformationTextTest, GenericTimeUsesTheTwelveHourClock) {
  struct Case {
    int32_t hour;
    const char16_t* text;
  };
  const Case cases[] = {
      {0, u"03/07/26 - 00:30:05 AM"},
      {12, u"03/07/26 - 12:30:05 PM"},
      {13, u"03/07/26 - 01:30:05 PM"},
      {23, u"03/07/26 - 11:30:05 PM"},
  };
  for (const Case& c : cases) {
    const pal::LocalTime time{2026, 3, 7, c.hour, 30, 5};
    EXPECT_EQ(u16(SystemInformation::genericTimeText(time)), c.text) << c.hour;
    // The length stays 14 even with a one-digit month, day and hour, so those parts are padded
    // here as well.
    EXPECT_EQ(SystemInformation::timestampText(time).length(), 14);
  }
}

// Below 1 MB the size is a whole number of units of 1024 bytes, cut off: 1048575 gives 1023. From
// there on it has two rounded decimals. The unit is chosen before rounding, so one byte below 2^30
// shows as 1024.00 in the middle unit and not as 1.00 in the next. The third unit is the largest,
// so 2000 << 30 stays 2000.00.
TEST(SystemInformationTextTest, FormatSizeTable) {
  struct Case {
    uint64_t bytes;
    std::u16string text;
  };
  const Case cases[] = {
      {0, u"0 " + u16(text(37678))},
      {500 * 1024, u"500 " + u16(text(37678))},
      {(uint64_t{1} << 20) - 1, u"1023 " + u16(text(37678))},
      {uint64_t{1} << 20, u"1.00 " + u16(text(37679))},
      {(uint64_t{5} << 19), u"2.50 " + u16(text(37679))},
      {(uint64_t{1} << 30) - 1, u"1024.00 " + u16(text(37679))},
      {(uint64_t{3} << 29), u"1.50 " + u16(text(37680))},
      {uint64_t{2000} << 30, u"2000.00 " + u16(text(37680))},
  };
  for (const Case& c : cases) EXPECT_EQ(u16(SystemInformation::formatSize(c.bytes)), c.text) << c.bytes;
}

TEST_F(SystemInformationTest, ProcessesAndApplications) {
  // The name column is the part of the path after the last slash, and 12288 bytes show as 12. A
  // path without a slash, like "kthreadd", is used as the name, and a fixed text fills the path
  // column.
  source->processList = {{1, u"/sbin/init", 4096 * 3}, {42, u"kthreadd", 0}};
  // Windows are joined to processes by process number. The one without a title is dropped, and
  // number 99 matches no process, so its path reads N/A.
  source->windowList = {{u"Editor", 1}, {u"", 1}, {u"Orphan", 99}};
  auto processes = collected({u"Processes", u"Applications"}, 3117);
  ASSERT_TRUE(processes);
  const auto rows = processes->rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (PropSection::Row{u"init", u"1", u"12", u"/sbin/init"}));
  EXPECT_EQ(rows[1], (PropSection::Row{u"kthreadd", u"42", u"0", text(3121)}));
  const auto windows = inventory.categories().find(text(3114))->rows();
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0], (PropSection::Row{u"Editor", u"/sbin/init"}));
  EXPECT_EQ(windows[1], (PropSection::Row{u"Orphan", u"N/A"}));
  // Applications come before Processes in the report.
  EXPECT_EQ(u16(inventory.categories().at(0)->getName()), u16(text(3114)));
}

TEST_F(SystemInformationTest, DrivesServicesProgramsAndOffice) {
  // The remote drive is left out of the section. The CD drive is listed with empty sizes even
  // though the source gives it some.
  source->driveList = {{u"/", drive_type::eFixed, true, 500 * 1024, uint64_t{3} << 29},
                       {u"/mnt/net", drive_type::eRemote, true, 1, 1},
                       {u"/media/cd", drive_type::eCdRom, true, 1, 1}};
  // The first service has known state and start values, which turn into texts. State 9 falls back
  // to a text for unknown values, while start value -1 leaves its column empty.
  source->serviceList = {{u"ssh.service", u"OpenSSH", 4, 2, u"root"}, {u"odd.service", u"", 9, -1, u""}};
  // The program without a name is skipped, so only bash remains.
  source->programList = {{u"bash", u"Debian", u"5.2", u""}, {u"", u"x", u"1", u""}};
  source->officeList = {{u"Writer", u"7.4.1.2"}, {u"Calc", u"7"}};
  inventory.setRequest(requestFor({u"Logical Drives", u"Services", u"Installed Applications", u"Microsoft Office"}));
  inventory.collect();
  const auto drives = inventory.categories().find(text(3128))->rows();
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0], (PropSection::Row{u"/", text(3124), u"500 " + text(37678), u"1.50 " + text(37680)}));
  EXPECT_EQ(drives[1], (PropSection::Row{u"/media/cd", text(3126), u"", u""}));
  const auto services = inventory.categories().find(text(3155))->rows();
  ASSERT_EQ(services.size(), 2u);
  EXPECT_EQ(services[0], (PropSection::Row{u"ssh.service", u"OpenSSH", text(3150), text(3181), u"root"}));
  EXPECT_EQ(services[1], (PropSection::Row{u"odd.service", u"", text(3154), u"", u""}));
  const auto programs = inventory.categories().find(text(3146))->rows();
  ASSERT_EQ(programs.size(), 1u);
  const auto office = inventory.categories().find(text(3158))->rows();
  ASSERT_EQ(office.size(), 2u);
  EXPECT_EQ(office[0], (PropSection::Row{u"Writer", u"7.4.1", u"2"}));
  EXPECT_EQ(office[1], (PropSection::Row{u"Calc", u"7", u""}));
}

TEST_F(SystemInformationTest, QuerySectionsTakeTheirTitlesFromTheProperties) {
  WmiQueryResult bios;
  // The properties are given in another order and case than the titles. Values are matched to
  // columns by name without case, and the missing serial number becomes an empty cell.
  bios.rows = {{{u"VERSION", u"1.2"}, {u"Name", u"Firmware"}}};
  source->classes[u"ROOT\\CIMV2:Win32_Bios"] = bios;
  auto section = collectedQuery(u"Win32BIOS", u"Win32Bios");
  ASSERT_TRUE(section);
  EXPECT_EQ(section->titles(), (std::vector<ZTString>{u"name", u"version", u"serialnumber"}));
  ASSERT_EQ(section->rows().size(), 1u);
  EXPECT_EQ(section->rows()[0], (PropSection::Row{u"Firmware", u"1.2", u""}));

  // One category asks two namespaces and makes a section for each. Only the second class is set,
  // so the first query fails, yet its section remains, without rows.
  WmiQueryResult antivirus;
  antivirus.rows = {{{u"displayname", u"Scanner"}}};
  source->classes[u"SecurityCenter2:AntiVirusProduct"] = antivirus;
  inventory.setRequest(requestFor({u"Win32Antivirus"}));
  inventory.collect();
  ASSERT_EQ(inventory.categories().count(), 2u);
  EXPECT_TRUE(inventory.categories().find(u"Win32AntiVirus1")->rows().empty());
  EXPECT_EQ(inventory.categories().find(u"Win32AntiVirus2")->rows().size(), 1u);

  inventory.setRequest(requestFor({u"Win32Performance"}));
  inventory.collect();
  // The five sections replace those of the run before. None of their classes is set, and they
  // still carry their titles.
  ASSERT_EQ(inventory.categories().count(), 5u);
  EXPECT_EQ(inventory.categories().find(u"Win32_PerfRawData_PerfDisk_LogicalDisk")->titles().size(), 6u);
}

TEST_F(SystemInformationTest, ReportReadsBackIntoTheSameSections) {
  // Quotes, an ampersand, angle brackets, a tab and a line break all have to survive writing and
  // parsing unchanged.
  source->summaryFacts.osName = u"Linux \"quoted\" & <tagged>\ttab\r\nline";
  // The path ends in a character outside the basic plane, which takes two UTF-16 units, and the
  // second process has no path at all.
  source->processList = {{7, u"/usr/bin/a\U0001F600", 0}, {8, u"", 0}};
  source->serviceList = {{u"x.service", u"", 1, -1, u""}};
  inventory.setRequest(requestFor({u"System Summary", u"Processes", u"Services", u"Win32Bios"}));
  inventory.collect();
  const std::u16string report = reportOf(inventory);
  EXPECT_EQ(diagtest::xmllintComplaint(report), "");

  // The reader never collects, so what it holds comes from the report alone. The length passed to
  // the parser counts UTF-16 units, not bytes.
  SystemInformation reader(std::make_shared<FakeInventorySource>());
  parseXml(reader, report.data(), static_cast<uint32_t>(report.size()));
  EXPECT_EQ(u16(reader.header().uniqueId), u16(inventory.header().uniqueId));
  EXPECT_EQ(u16(reader.header().timeGeneric), u16(inventory.header().timeGeneric));
  // Equal counts are asserted first because the loop uses one index for both lists. Comparing by
  // position also checks that the order of the sections is kept.
  ASSERT_EQ(reader.categories().count(), inventory.categories().count());
  for (uint32_t i = 0; i < inventory.categories().count(); ++i) {
    const auto written = inventory.categories().at(i);
    const auto read = reader.categories().at(i);
    EXPECT_EQ(u16(read->getName()), u16(written->getName()));
    EXPECT_EQ(read->getImage(), written->getImage());
    EXPECT_EQ(read->titles(), written->titles()) << diagtest::utf8(written->getName());
    EXPECT_EQ(read->rows(), written->rows()) << diagtest::utf8(written->getName());
  }
}

}  // namespace

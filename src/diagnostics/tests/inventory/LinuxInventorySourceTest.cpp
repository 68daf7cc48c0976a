/*
 * Runs the real Linux source on the machine at hand and compares its answers with those of lscpu,
 * free, df and ip. Expected values are therefore read at run time, and checks that depend on
 * optional system parts run only where those parts exist. One test goes further and drives a whole
 * collection through SystemInformation up to the XML report. The last one points the source at a
 * temporary root folder, which lets it put unusual files in place of the system's own.
 */
#include "diagnostics/inventory/LinuxInventorySource.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "diagnostics/inventory/InventoryStrings.h"
#include "diagnostics/inventory/SystemInformation.h"
#include "diagnostics/tests/DiagnosticsTestSupport.h"
#include "runtime/containers/ZTContainer.h"

namespace {

std::string narrow(const ZTString& s) { return diagtest::utf8(s); }

// Returns the value printed after the label, or an empty string if no line came back. LC_ALL=C
// keeps the labels in English so that they match. The field goes into the sed pattern as it is; in
// sed's basic syntax the parentheses of "CPU(s)" stand for themselves.
std::string lscpuField(const std::string& field) {
  const auto line = tvqtest::shellFirstLine("LC_ALL=C lscpu | sed -n 's/^" + field + ":[[:space:]]*//p'");
  return line ? *line : std::string();
}

TEST(LinuxInventorySourceTest, SummaryAgreesWithTheSystemTools) {
  LinuxInventorySource source;
  const InventorySummary summary = source.summary();
  EXPECT_NE(narrow(summary.osName), "N/A");
  EXPECT_FALSE(summary.computerName.empty());
  EXPECT_EQ(narrow(summary.processorName), lscpuField("Model name"));
  const auto total = tvqtest::shellFirstLine("free -b | awk '/^Mem:/ {print $2}'");
  ASSERT_TRUE(total);
  EXPECT_EQ(summary.totalMemory, std::stoull(*total));
  EXPECT_GT(summary.availableMemory, 0u);
  EXPECT_LE(summary.availableMemory, summary.totalMemory);
}

TEST(LinuxInventorySourceTest, ProcessorsMatchLscpu) {
  LinuxInventorySource source;
  WmiQueryResult result;
  ASSERT_TRUE(source.query(u"ROOT\\CIMV2", u"Win32_Processor", {}, result));
  // There is one row per logical processor, which is the number lscpu gives as CPU(s).
  EXPECT_EQ(std::to_string(result.rows.size()), lscpuField("CPU(s)"));
  ASSERT_FALSE(result.rows.empty());
  // Each row is a list of name and value pairs; the second pair of the first row holds the model
  // name.
  EXPECT_EQ(narrow(result.rows[0][1].second), lscpuField("Model name"));
}

TEST(LinuxInventorySourceTest, RootDriveMatchesDf) {
  LinuxInventorySource source;
  // -B1 makes df print bytes, the unit of the drive fields, and tail drops its heading.
  const auto df = tvqtest::shellFirstLine("df -B1 --output=size,avail / | tail -1");
  ASSERT_TRUE(df);
  uint64_t size = 0, available = 0;
  ASSERT_EQ(std::sscanf(df->c_str(), "%lu %lu", &size, &available), 2);
  // Without this flag the test would pass when the root drive is missing, since the loop would
  // then check nothing.
  bool found = false;
  for (const InventoryDrive& drive : source.drives()) {
    if (drive.root != u"/") continue;
    found = true;
    EXPECT_TRUE(drive.sized);
    EXPECT_EQ(drive.total, size);
    // Other programs write meanwhile: within one percent of the size.
    EXPECT_NEAR(static_cast<double>(drive.available), static_cast<double>(available), size / 100.0);
  }
  EXPECT_TRUE(found);
}

TEST(LinuxInventorySourceTest, AddressesAreThoseIpLists) {
  std::string ip;
  ASSERT_TRUE(tvqtest::shellOutput("ip -j addr", ip));
  LinuxInventorySource source;
  const ZTString address = source.summary().ip;
  // A machine without a network address gives an empty string, which is accepted; only an address
  // that is reported must appear in the output of ip.
  if (!address.empty()) {
    EXPECT_NE(ip.find("\"local\":\"" + narrow(address) + "\""), std::string::npos) << ip;
  }
  const std::vector<uint8_t> mac = source.adapterAddress();
  if (mac.size() == 6) {
    char text[24];
    // ip prints lower-case pairs with colons, so the bytes are put in that form. The text takes 17
    // characters and the closing null, which fits in 24.
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    EXPECT_NE(ip.find(std::string("\"address\":\"") + text + "\""), std::string::npos) << ip;
  }
}

TEST(LinuxInventorySourceTest, EveryCategoryWithALinuxSourceIsFilled) {
  auto source = std::make_shared<LinuxInventorySource>();
  SystemInformation inventory(source);
  ZTContainer request;
  request.setStringArray(u"DiagnosticsCategories",
                         {u"System Summary", u"Processes", u"Startup Programs", u"Logical Drives", u"Devices",
                          u"Services", u"Installed Applications", u"Win32Service", u"Win32OperatingSystem",
                          u"Win32LogicalDisk", u"Win32Processor", u"Win32Performance"});
  inventory.setRequest(request);
  inventory.collect();
  // A section that was not created counts as zero rows, so the checks below fail with a count
  // instead of using a null pointer.
  const auto rowsOf = [&](const ZTString& name) {
    const auto section = inventory.categories().find(name);
    return section ? section->rows().size() : 0;
  };
  using inventory_text::text;
  EXPECT_GE(rowsOf(text(3094)), 16u);
  EXPECT_GE(rowsOf(text(3117)), 1u);
  EXPECT_GE(rowsOf(text(3128)), 1u);
  if (std::filesystem::exists("/etc/xdg/autostart")) {
    EXPECT_GE(rowsOf(text(3122)), 1u);
  }
  if (std::filesystem::exists("/sys/bus/pci/devices")) {
    EXPECT_GE(rowsOf(text(3136)), 1u);
  }
  // Both service sections, the plain one and the Win32 one, are expected to have rows only where
  // systemctl is installed.
  if (std::filesystem::exists("/usr/bin/systemctl")) {
    EXPECT_GE(rowsOf(text(3155)), 1u);
    EXPECT_GE(rowsOf(u"Win32Service"), 1u);
  }
  if (std::filesystem::exists("/var/lib/dpkg/status")) {
    EXPECT_GE(rowsOf(text(3146)), 1u);
  }
  // The single category Win32Performance yields the five sections named Win32_PerfRawData; the
  // other three come from categories of their own.
  for (const char16_t* name : {u"Win32OperatingSystem", u"Win32LogicalDisk", u"Win32Processor",
                               u"Win32_PerfRawData_PerfOS_Processor", u"Win32_PerfRawData_PerfOS_Memory",
                               u"Win32_PerfRawData_PerfOS_System", u"Win32_PerfRawData_PerfDisk_LogicalDisk",
                               u"Win32_PerfRawData_Tcpip_NetworkInterface"}) {
    EXPECT_GE(rowsOf(name), 1u) << diagtest::utf8(std::u16string(name));
  }
  ZTMemBlock block;
  ASSERT_FALSE(inventory.writeReport(block).isError());
  EXPECT_EQ(diagtest::xmllintComplaint(diagtest::units(block)), "");
}

// A FIFO where a system file should be is refused at once instead of waiting for a writer.
TEST(LinuxInventorySourceTest, FifoInPlaceOfASystemFileIsRefused) {
  tvqtest::TempFolder root("tvq-diag-root");
  ASSERT_TRUE(tvqtest::shellRun("mkdir -p " + root.path() + "/etc " + root.path() + "/proc && mkfifo " +
                                 root.file("etc/os-release") + " " + root.file("proc/meminfo")));
  // The given folder takes the place of the file system root, so the source meets the two FIFOs at
  // etc/os-release and proc/meminfo.
  LinuxInventorySource source(root.path());
  const InventorySummary summary = source.summary();
  // A refused file does not fail the summary: the name falls back to N/A and the memory to zero.
  EXPECT_EQ(narrow(summary.osName), "N/A");
  EXPECT_EQ(summary.totalMemory, 0u);
}

}  // namespace

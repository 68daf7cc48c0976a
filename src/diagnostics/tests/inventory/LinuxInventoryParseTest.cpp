/*
 * Feeds short literal samples of Linux system files and tool output to the parsers and checks the
 * fields they return. The parsers take text instead of opening files, so these tests need no
 * particular machine. Most samples mix good lines with a comment, header or broken line, which
 * pins down that such input is skipped without failing the rest.
 */
#include "diagnostics/inventory/LinuxInventoryParse.h"

#include <gtest/gtest.h>

namespace li = linux_inventory;

namespace {

TEST(LinuxInventoryParseTest, OsReleaseAndSizes) {
  // The comment line and "bad", which has no equals sign, add no entry, and the quotes around the
  // name are removed.
  const auto os = li::parseKeyValues("# comment\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\nbad\n");
  EXPECT_EQ(os.at("PRETTY_NAME"), "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(os.at("ID"), "debian");
  EXPECT_EQ(os.size(), 2u);
  // A kB value is returned in bytes, while a bare number such as 3 stays as it is. "bash" is no
  // number, so Name gets no entry at all.
  const auto sizes = li::parseSizes("MemTotal:       24680700 kB\nHugePages_Total:       3\nName:\tbash\n");
  EXPECT_EQ(sizes.at("MemTotal"), 24680700ull * 1024);
  EXPECT_EQ(sizes.at("HugePages_Total"), 3u);
  EXPECT_EQ(sizes.count("Name"), 0u);
}

TEST(LinuxInventoryParseTest, CpuInfoTakesTheFirstProcessorAndCountsAll) {
  // The blank line ends the first block. The second block adds its number to the list, but its
  // model name must not replace the first one.
  const li::CpuInfo cpu = li::parseCpuInfo(
      "processor\t: 0\nvendor_id\t: AuthenticAMD\ncpu family\t: 25\nmodel\t\t: 1\nmodel name\t: AMD EPYC\n"
      "stepping\t: 1\ncpu MHz\t\t: 2994.372\n\nprocessor\t: 1\nmodel name\t: Other\n");
  EXPECT_EQ(cpu.modelName, "AMD EPYC");
  EXPECT_EQ(cpu.processors, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(cpu.family, "25");
  EXPECT_EQ(cpu.mhz, "2994.372");
}

TEST(LinuxInventoryParseTest, MountsUndoTheKernelsEscapes) {
  // The kernel writes a space in a path as \040, octal for 32, because spaces separate the fields.
  // The line "short" has too few fields and is dropped.
  const auto mounts = li::parseMounts("/dev/sda1 /mnt/my\\040disk ext4 rw 0 0\nproc /proc proc rw 0 0\nshort\n");
  ASSERT_EQ(mounts.size(), 2u);
  EXPECT_EQ(mounts[0].mountPoint, "/mnt/my disk");
  EXPECT_EQ(mounts[0].fileSystem, "ext4");
  EXPECT_EQ(mounts[1].device, "proc");
}

TEST(LinuxInventoryParseTest, DpkgStatusListsInstalledPackagesOnly) {
  // "gone" has a status other than installed, so it is left out. The last block ends without a
  // newline or blank line and must still be counted.
  const auto packages = li::parseDpkgStatus(
      "Package: bash\nStatus: install ok installed\nMaintainer: Matthias <m@example.org>\nVersion: 5.2.15-2\n"
      "Description: shell\n continued line\n\nPackage: gone\nStatus: deinstall ok config-files\nVersion: 1\n\n"
      "Package: last\nStatus: install ok installed\nVersion: 2");
  ASSERT_EQ(packages.size(), 2u);
  EXPECT_EQ(packages[0].name, "bash");
  EXPECT_EQ(packages[0].maintainer, "Matthias <m@example.org>");
  EXPECT_EQ(packages[0].version, "5.2.15-2");
  EXPECT_EQ(packages[1].name, "last");
}

TEST(LinuxInventoryParseTest, SystemdListings) {
  const auto files = li::parseUnitFiles("ssh.service enabled enabled\ngetty@.service static -\n\n");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].state, "enabled");
  // The description is the rest of the line after four fields, so its own spaces survive.
  const auto units = li::parseUnits("ssh.service loaded active running OpenBSD Secure Shell server\nbad line\n");
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].sub, "running");
  EXPECT_EQ(units[0].description, "OpenBSD Secure Shell server");
}

TEST(LinuxInventoryParseTest, DesktopEntryReadsItsOwnGroupOnly) {
  const auto entry = li::parseDesktopEntry(
      "[Desktop Entry]\nName=Updater\nExec=/usr/bin/upd --quiet\nHidden=true\n[Desktop Action x]\nExec=other\n");
  EXPECT_EQ(entry.name, "Updater");
  EXPECT_EQ(entry.exec, "/usr/bin/upd --quiet");
  EXPECT_TRUE(entry.hidden);
}

TEST(LinuxInventoryParseTest, KernelCounters) {
  // System time is the third number after the name. The total line "cpu" is kept as entry 0, ahead
  // of the single processors.
  const auto stat = li::parseProcStat("cpu  10 1 5 100 2 0 3 0 0 0\ncpu0 4 0 2 50 1 0 1 0 0 0\nprocs_running 3\n");
  ASSERT_EQ(stat.cpus.size(), 2u);
  EXPECT_EQ(stat.cpus[0].system, 5u);
  EXPECT_EQ(stat.cpus[1].name, "cpu0");
  EXPECT_EQ(stat.procsRunning, 3u);
  // After the device name, sectors read is the third number, sectors written the seventh and
  // requests in flight the ninth.
  const auto disks = li::parseDiskStats("   8       0 sda 100 0 2048 10 50 0 4096 20 2 30 40\n");
  ASSERT_EQ(disks.size(), 1u);
  EXPECT_EQ(disks[0].sectorsRead, 2048u);
  EXPECT_EQ(disks[0].sectorsWritten, 4096u);
  EXPECT_EQ(disks[0].inFlight, 2u);
  // Both header lines are skipped. Eight receive numbers come first, so the bytes sent are the
  // ninth number, 2000.
  const auto nets = li::parseNetDev(
      "Inter-|   Receive\n face |bytes packets\n  eth0: 1000 10 0 0 0 0 0 0 2000 20 0 0 0 0 0 0\n");
  ASSERT_EQ(nets.size(), 1u);
  EXPECT_EQ(nets[0].name, "eth0");
  EXPECT_EQ(nets[0].received, 1000u);
  EXPECT_EQ(nets[0].sent, 2000u);
}

}  // namespace

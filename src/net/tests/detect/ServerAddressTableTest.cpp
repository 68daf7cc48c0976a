#include "net/detect/JServerAddressTable.h"

#include <gtest/gtest.h>

#include <string>

namespace serveraddresstabletest {
namespace {

using comm::dodiv::JServerAddressTable;

constexpr uint32_t A = 0x0100000A, B = 0x0200000A, C = 0x0300000A, D = 0x0400000A;

// The letters of the addresses `current` gives, "-" where advance answers false.
std::string walk(JServerAddressTable& table, int steps, bool wrap) {
  std::string out;
  for (int i = 0; i < steps; ++i) {
    uint32_t address = 0;
    ZTMemBlock block;
    if (!table.current(address, block)) return out + "?";
    out += static_cast<char>('A' + (address >> 24) - 1);
    if (!table.advance(wrap)) return out + "-";
  }
  return out;
}

TEST(ServerAddressTableTest, TheCursorAlternatesBetweenGroupsThenWrapsOnlyWhenAsked) {
  JServerAddressTable table;
  table.addGroup({A, B});
  table.addGroup({C});
  EXPECT_EQ(table.addressCount(), 3u);
  EXPECT_EQ(walk(table, 4, false), "ACB-");
  EXPECT_TRUE(table.advance(true)) << "wrapping clears the marks";
  EXPECT_EQ(walk(table, 1, false), "A");

  table.resetTried();
  uint32_t address = 0;
  ZTMemBlock block;
  ASSERT_TRUE(table.current(address, block));
  EXPECT_EQ(address, A);
  ASSERT_EQ(block.size(), 8u) << "the group's addresses come with the address";
  const auto* bytes = static_cast<const uint8_t*>(block.data());
  EXPECT_EQ(bytes[0], 0x0A);
  EXPECT_EQ(bytes[7], 0x02);
}

TEST(ServerAddressTableTest, AGroupCountsItsAddsAndGoesAtItsLastRemove) {
  JServerAddressTable table;
  table.addGroup({A, B});
  table.addGroup({A, B});
  table.addGroup({B, A});  // another order is another group
  EXPECT_EQ(table.addressCount(), 4u);
  table.removeGroup({A, B});
  EXPECT_EQ(table.addressCount(), 4u);
  table.removeGroup({A, B});
  EXPECT_EQ(table.addressCount(), 2u);
  table.removeGroup({B, A});
  EXPECT_EQ(table.addressCount(), 0u);
  uint32_t address = 0;
  ZTMemBlock block;
  EXPECT_FALSE(table.current(address, block));
  EXPECT_FALSE(table.advance(true));
}

TEST(ServerAddressTableTest, WithinAGroupTheSearchStartsAfterTheCursorsAddress) {
  JServerAddressTable table;
  table.addGroup({A});
  table.addGroup({B, C, D});
  EXPECT_EQ(walk(table, 5, false), "ACDB-") << "each address once, C first as the one after the cursor's index";
}

TEST(ServerAddressTableTest, RemovingAGroupKeepsTheCursorOnAValidAddress) {
  JServerAddressTable table;
  table.addGroup({A});
  table.addGroup({B});
  table.addGroup({C});
  EXPECT_EQ(walk(table, 2, false), "AB");  // the cursor is on C now
  table.removeGroup({C});
  EXPECT_EQ(walk(table, 1, false), "A-") << "the cursor's group was the last: the cursor goes to the first";

  JServerAddressTable other;
  other.addGroup({A});
  other.addGroup({B});
  EXPECT_EQ(walk(other, 1, false), "A");  // cursor on B
  other.removeGroup({A});
  EXPECT_EQ(walk(other, 1, false), "B-") << "a group before the cursor moves it back";
}

}  // namespace
}  // namespace serveraddresstabletest

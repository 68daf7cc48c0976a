/*
 * Checks how a multicast server list is put in order, judged usable and walked. definition()
 * builds servers that share one port, and pairsOf() turns a server into text with each provider
 * beside its address, so a reorder that moved one without the other would show. The cursor cases
 * then follow the list's own order and its wrap at the end.
 */
#include "session/mcast/MulticastServerList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/tests/TestSupport.h"

namespace multicastserverlisttest {
namespace {

using comm::session::mcast::MCSDefinition;
using comm::session::mcast::MulticastServerList;
using comm::session::mcast::ServerListCursor;

// "A:1.1.1.1,B:2.2.2.2" for the definition's pairs.
std::string pairsOf(const MCSDefinition& d) {
  std::string text;
  // Runs over the providers, so an address without a provider would not appear in the text.
  for (size_t i = 0; i < d.isps.size(); ++i)
    text += (i ? "," : "") + zttest::narrow(d.isps[i].c_str()) + ":" + zttest::narrow(d.ip(i).c_str());
  return text;
}

// The two lists may differ in length, which is how a test builds an invalid server.
MCSDefinition definition(std::vector<ZTString> isps, std::vector<ZTString> ips) {
  return MCSDefinition{std::move(isps), std::move(ips), {443}};
}

TEST(MulticastServerListTest, TheIspOrderPutsPreferredProvidersFirst) {
  struct Case {
    std::vector<ZTString> order;
    MCSDefinition definition;
    std::string expected;
  };
  // Row by row: C is not in the order and goes last; D is not offered and is skipped; the second A
  // is dropped with its address; an empty order changes nothing.
  const Case cases[] = {
      {{u"B", u"A"},
       definition({u"A", u"B", u"C"}, {u"1.1.1.1", u"2.2.2.2", u"3.3.3.3"}),
       "B:2.2.2.2,A:1.1.1.1,C:3.3.3.3"},
      {{u"D", u"A"}, definition({u"A", u"B"}, {u"1.1.1.1", u"2.2.2.2"}), "A:1.1.1.1,B:2.2.2.2"},
      {{u"A"}, definition({u"A", u"A"}, {u"1.1.1.1", u"9.9.9.9"}), "A:1.1.1.1"},
      {{}, definition({u"B", u"A"}, {u"2.2.2.2", u"1.1.1.1"}), "B:2.2.2.2,A:1.1.1.1"},
  };
  for (const Case& c : cases) {
    // applyIspOrder() edits its argument, so it works on a copy of the const case.
    MCSDefinition d = c.definition;
    EXPECT_EQ(applyIspOrder(d, c.order), ZTError::eNoError);
    EXPECT_EQ(pairsOf(d), c.expected);
    EXPECT_EQ(d.ports, std::vector<int32_t>{443});
  }
}

TEST(MulticastServerListTest, AnInvalidDefinitionIsRefusedAndMakesTheListUnusable) {
  MulticastServerList list;
  list.servers[3] = definition({u"A", u"B"}, {u"1.1.1.1", u"2.2.2.2"});
  list.order = {3};
  list.ispOrder = {u"B"};
  EXPECT_TRUE(isUsable(list));
  // Two providers but one address: this single server makes the whole list unusable.
  list.servers[7] = definition({u"A", u"B"}, {u"1.1.1.1"});
  list.order.push_back(7);
  EXPECT_FALSE(isUsable(list));
  EXPECT_EQ(applyIspOrderToAll(list), ZTError::eBadParameter);
  EXPECT_EQ(pairsOf(list.servers[3]), "B:2.2.2.2,A:1.1.1.1") << "the valid server is still reordered";
  EXPECT_FALSE(isUsable(MulticastServerList())) << "an empty list";
  list.order = {3, 9};
  // Server 7 goes first, so that id 9 is the one reason left for a refusal.
  list.servers.erase(7);
  EXPECT_FALSE(isUsable(list)) << "an id without server";
}

TEST(MulticastServerListTest, TheCursorWalksTheOrderRoundRobin) {
  MulticastServerList list;
  list.servers[3] = definition({u"A"}, {u"3.3.3.3"});
  list.servers[7] = definition({u"A"}, {u"7.7.7.7"});
  // The reverse of the numeric order, so a cursor that walked the servers by id would be caught.
  list.order = {7, 3};
  ServerListCursor cursor(&list);
  std::vector<int32_t> ids;
  for (int i = 0; i < 3; ++i) {
    // The copy keeps its place when `cursor` advances, so the ids read 7, 3 and then 7 again after
    // the wrap.
    const ServerListCursor current = cursor;  // take the current server and move on
    cursor.advance();
    ids.push_back(current.serverId());
    ASSERT_NE(current.definition(), nullptr);
    EXPECT_EQ(zttest::narrow(current.definition()->ip(0).c_str()), current.serverId() == 7 ? "7.7.7.7" : "3.3.3.3");
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{7, 3, 7}));
  EXPECT_EQ(ServerListCursor().definition(), nullptr);
  MulticastServerList empty;
  ServerListCursor none(&empty);
  // An empty list has no first entry to wrap to; advancing must leave the cursor without a
  // definition.
  none.advance();
  EXPECT_EQ(none.definition(), nullptr);
}

}  // namespace
}  // namespace multicastserverlisttest

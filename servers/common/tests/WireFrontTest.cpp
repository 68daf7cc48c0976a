// The front of a connection without TLS: JEDI pings are answered one by one, whatever follows
// them (or comes first) is the exchange's; an endless ping head and TLS without an identity end
// the connection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../WireFront.h"

namespace {

// The sum of all calls: kept is true only if each receive returned true, and the strings join the
// output of every chunk.
struct Fed {
  bool kept = true;
  std::string plain;
  std::string wire;
};

// Each string is one receive call, so chunk borders play the part of separate socket reads.
Fed feed(standin::WireFront& front, const std::vector<std::string>& chunks) {
  Fed out;
  for (const std::string& chunk : chunks) {
    std::vector<uint8_t> plain, wire;
    // receive stands left of the && so that it runs even after an earlier chunk returned false.
    out.kept = front.receive(reinterpret_cast<const uint8_t*>(chunk.data()), static_cast<uint32_t>(chunk.size()),
                             plain, wire) &&
               out.kept;
    out.plain.append(plain.begin(), plain.end());
    out.wire.append(wire.begin(), wire.end());
  }
  return out;
}

const std::string kReply = "JEDI response=1 HTTP/1.0\r\n\r\n";

TEST(WireFrontTest, PingsAreAnsweredAndWhatFollowsPassesThrough) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::string plain;
    std::string wire;
  } cases[] = {
      {"no ping", {"\x01\x02rpc"}, "\x01\x02rpc", ""},
      {"two pings, then data", {"JEDI request=1\r\n\r\nJEDI request=2\r\n\r\nabc"}, "abc", kReply + kReply},
      {"a ping split anywhere", {"JE", "DI request=1\r", "\n\r\nab", "c"}, "abc", kReply},
      {"short data that is no ping", {"J", "x"}, "Jx", ""},
  };
  for (const Case& c : cases) {
    // A new front for each case, since the stage reached would carry over.
    standin::WireFront front(nullptr);
    const Fed fed = feed(front, c.chunks);
    EXPECT_TRUE(fed.kept) << c.name;
    EXPECT_EQ(fed.plain, c.plain) << c.name;
    EXPECT_EQ(fed.wire, c.wire) << c.name;
  }
}

TEST(WireFrontTest, AnEndlessPingHeadOrTlsWithoutAnIdentityEndsTheConnection) {
  standin::WireFront pings(nullptr);
  // 5 + 4096 = 4101 bytes without an empty line, just over the limit.
  EXPECT_FALSE(feed(pings, {"JEDI " + std::string(standin::WireFront::kMaxPingBytes, 'x')}).kept);
  standin::WireFront tls(nullptr);
  // The length 10 is given because the text holds a zero byte, where a plain literal would end.
  EXPECT_FALSE(feed(tls, {std::string("\x16\x03\x01\x00\x05hello", 10)}).kept);
}

}  // namespace

TEST(WireFrontTest, AServerIdentityNeedsBothReadableFiles) {
  std::shared_ptr<comm::dodiv::tls::CBareConnMgr> tls;
  EXPECT_TRUE(standin::serverTls("", "", "test", tls)) << "no files: plain connections";
  EXPECT_EQ(tls, nullptr);
  // A failure must leave the manager null too.
  EXPECT_FALSE(standin::serverTls("/nonexistent/server.pem", "/nonexistent/server.key", "test", tls));
  EXPECT_EQ(tls, nullptr);
}

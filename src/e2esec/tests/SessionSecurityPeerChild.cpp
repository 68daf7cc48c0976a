// The peer process of the test over real sessions: joins the stand-in's session, authenticates by
// SRP to the participant named in the folder's "authenticator" file, takes the session's
// defaults, and reads the packet that the authenticator sends on the data channel.
//   SessionSecurityPeerChild <port> <folder>   writes "peer-id", "peer-auth" (the result code),
//   "peer-ready" and "peer-got" (the packet's text, or "unread-<code>"); exit 0 once "done" appears
#include <cstdio>
#include <cstdlib>
#include <string>

#include "e2esec/tests/SessionSecurityPeer.h"

namespace {

using namespace securitypeer;

std::string readPacket(comm::mcapi::IMSession& session, const std::shared_ptr<comm::mcapi::IMCastChannelLeaf>& leaf) {
  comm::types::ChannelUUId id;
  leaf->getUUID(id);
  comm::mcapi::ChannelIdSet ids;
  ids.insert(id);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < limit) {
    std::shared_ptr<comm::mcapi::MReceiveEvent> event;
    if (session.receive(ids, 100.0f, event).isError() || !event) continue;
    if (event->kind() != comm::mcapi::ReceiveEventKind::eNewPacket) continue;
    ZTMemBlockPtr data;
    const int32_t packetId = static_cast<const comm::mcapi::MNewPacketEvent&>(*event).packetId();
    const ZTResult r = session.getPacket(id.author, packetId, data);
    if (r.isError() || !data) return "unread-" + std::to_string(r.getCode());
    return std::string(reinterpret_cast<const char*>(data->data()), data->size());
  }
  return "nothing";
}

int run(uint16_t port, const std::string& folder) {
  Member me;
  if (join(me, port).isError()) return 10;
  writeValue(folder + "/peer-id", std::to_string(me.id));
  const std::string authenticator = awaitValue(folder + "/authenticator");
  if (authenticator.empty()) return 11;
  const int32_t first = std::atoi(authenticator.c_str());
  // The authenticator is taken only once this process sees it serving.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!isMember(*me.session, 8, first) || !isMember(*me.session, 3, me.id)) {
    if (std::chrono::steady_clock::now() > limit) return 17;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const ZTResult r =
      me.ake->authenticate(e2esectest::asContainer(e2esectest::securityPolicy(me.id, first, kSecret, 20)));
  writeValue(folder + "/peer-auth", std::to_string(r.getCode()));
  if (r.isError()) return 12;
  std::shared_ptr<comm::mcapi::IMCastChannelLeaf> leaf;
  if (me.session->setDefaultSAs(1, 2).isError()) return 13;
  if (me.session->createMCastChannelLeaf({first, kDataChannel}, 2, leaf).isError() || !leaf) return 14;
  if (leaf->subscribe().isError()) return 15;
  writeValue(folder + "/peer-ready", "1");
  writeValue(folder + "/peer-got", readPacket(*me.session, leaf));
  const bool done = !awaitValue(folder + "/done").empty();
  me.ake->beforeLeave();
  me.session->leave();
  return done ? 0 : 16;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  return run(static_cast<uint16_t>(std::atoi(argv[1])), argv[2]);
}

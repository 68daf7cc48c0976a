// What the test over real sessions and its peer process share: the session on the loopback
// multicast stand-in, the secret, the data channel, the join with session security, and the
// hand-shake files in a common folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "e2esec/ScalableSrpAke.h"
#include "e2esec/tests/SecurityFixture.h"
#include "session/mcapi/MSessionProvider.h"
#include "session/tests/mcapi/McapiTestSupport.h"

namespace securitypeer {

constexpr int64_t kSession = 9411;
constexpr int32_t kServerId = 66;
constexpr int32_t kDataChannel = 50;
inline const char16_t* const kSecret = u"access code 8812";

struct Member {
  std::shared_ptr<comm::mcapi::MSessionProvider> provider;
  std::shared_ptr<comm::mcapi::IMSession> session;
  int32_t id = 0;
  std::shared_ptr<e2esec::ScalableSrpAke> ake = std::make_shared<e2esec::ScalableSrpAke>();
};

// Joins, starts session security and enters the group of fundamental authenticators.
inline ZTResult join(Member& m, uint16_t port) {
  m.provider = std::make_shared<comm::mcapi::MSessionProvider>(mcapitest::loopbackOptions());
  comm::mcapi::MParticipantInfo me;
  me.joinValue = 3;
  ZTResult r = m.provider->createSession(kSession, me, mcapitest::commParams({{kServerId, port}}), m.session);
  if (!r.isError()) r = m.session->join(m.id);
  if (!r.isError()) r = m.ake->init(m.session);
  if (!r.isError()) r = m.ake->afterJoin(m.id);
  std::shared_ptr<comm::mcapi::IMGroup> group;
  if (!r.isError()) r = m.session->getGroup(3, group);
  if (!r.isError()) r = group->addMember(m.id);
  return r;
}

inline bool isMember(comm::mcapi::IMSession& session, int32_t group, int32_t id) {
  std::shared_ptr<comm::mcapi::IMGroup> g;
  return !session.getGroup(group, g).isError() && g && g->isMember(id).getCode() == ZTStatus::eYes;
}

inline void writeValue(const std::string& file, const std::string& value) {
  const std::string part = file + ".part";
  std::ofstream(part) << value << "\n";
  std::filesystem::rename(part, file);
}

// The file's first word once it appeared within `seconds`; empty otherwise.
inline std::string awaitValue(const std::string& file, int seconds = 120) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!std::filesystem::exists(file)) {
    if (std::chrono::steady_clock::now() > limit) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::string value;
  std::ifstream(file) >> value;
  return value;
}

}  // namespace securitypeer

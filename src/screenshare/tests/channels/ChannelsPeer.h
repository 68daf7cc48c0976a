// What the two processes of the channel library's cross-process test share: their session,
// joined to the loopback multicast stand-in, the hand-shake files in a common folder, and the
// streams' numbers and payload pattern.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "screenshare/channels/UnicastSequence.h"
#include "session/mcapi/MSessionProvider.h"
#include "session/security/SecurityAssociation.h"
#include "session/tests/mcapi/McapiTestSupport.h"

namespace channelpeer {

constexpr int64_t kSession = 9407;
constexpr int32_t kServerId = 64;
constexpr int32_t kChannel = 20;
constexpr int32_t kEarlyRecords = 5;
constexpr int32_t kLiveRecords = 1000;
constexpr uint32_t kCapacity = 127;
const UnicastChannelPair kPair{70, 71};
constexpr uint32_t kChunk = 16 * 1024;
constexpr uint32_t kChunks = 1024;  // 16 MiB

// A result's code and message, for failure lines.
inline std::string describe(const ZTResult& r) {
  std::string out = std::to_string(r.getCode()) + " ";
  for (const char16_t* p = r.getMessage(); p && *p; ++p) out.push_back(*p < 128 ? static_cast<char>(*p) : '?');
  return out;
}

inline uint8_t patternByte(uint32_t chunk, uint32_t offset) { return static_cast<uint8_t>(chunk * 31 + offset * 7); }

inline ZTResult join(uint16_t port, std::shared_ptr<comm::mcapi::IMSession>& session, int32_t& id) {
  comm::mcapi::MSessionProvider provider(mcapitest::loopbackOptions());
  comm::mcapi::MParticipantInfo me;
  me.joinValue = 3;
  ZTResult r = provider.createSession(kSession, me, mcapitest::commParams({{kServerId, port}}), session);
  if (!r.isError()) r = session->join(id);
  if (r.isError()) return r;
  // Channel sends are protected: both processes share one integrity key (as the session
  // security plug-in would have agreed on).
  const uint8_t key[16] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
  namespace Policy = comm::mcapi::security::SecurityPolicy;
  r = session->createSA(1, Policy::eEncryptionNone, std::make_shared<ZTMemBlock>(), Policy::eIntegrityHmacSha1,
                        std::make_shared<ZTMemBlock>(key, 16));
  return r.isError() ? r : session->setDefaultSAs(1, 1);
}

inline void writeValue(const std::string& file, int64_t value) {
  const std::string part = file + ".part";
  std::ofstream(part) << value << "\n";
  std::filesystem::rename(part, file);
}

// The value once the file appeared, within `seconds`; false otherwise.
inline bool awaitValue(const std::string& file, int64_t& value, int seconds = 60) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!std::filesystem::exists(file)) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::ifstream(file) >> value;
  return true;
}

}  // namespace channelpeer

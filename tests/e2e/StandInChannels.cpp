/*
 * Turns one steering line into at most one multicast channel on a session that has already joined,
 * and reports the outcome to the output file. The sending and the receiving side meet through the
 * sender's output file, whose root line names the author and channel number that the leaf
 * subscribes to. Both paths carry the first error past the remaining steps, so a result line is
 * written on failure too.
 */
#include "StandInChannels.h"

#include <fstream>
#include <sstream>
#include <string>

#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTNarrowString.h"
#include "session/mcapi/MReceiveEvent.h"

namespace standin {

namespace {

namespace mcapi = comm::mcapi;

// Group 2: every participant with a role.
const mcapi::IdSet kEveryone{2};

// The returned channel is null when its creation failed, but is set when only a later step did.
std::shared_ptr<mcapi::IMChannel> root(FILE* f, mcapi::IMSession& session, int32_t participant, int32_t number,
                                       const ZTQueryString& line) {
  ZTString text;
  if (line.getValue(u"McastData", text).isError() || text.empty()) text = u"frame";
  const std::string data = ZTUTF8String(text).data();
  std::shared_ptr<mcapi::IMCastChannelRoot> made;
  ZTResult r = session.createMCastChannelRoot(number, 1, 0, false, kEveryone, made);
  if (!r.isError()) r = made->activate();
  int32_t id = 0;
  // The packet has to exist first, since the epoch names it by the id filled in here.
  if (!r.isError())
    r = session.createPacket(std::make_shared<ZTMemBlock>(data.data(), static_cast<uint32_t>(data.size())), id);
  int32_t epoch = 0;
  if (!r.isError()) r = made->sendInsec(mcapi::IdSet{}, mcapi::IdSet{id}, epoch);
  std::fprintf(f, "root %d %d %d\n", r.getCode(), participant, number);
  std::fflush(f);
  return made;
}

// The channel of the first "root 2000 <participant> <number>" line in `path`.
bool rootOf(const std::string& path, comm::types::ChannelUUId& channel) {
  std::ifstream in(path);
  for (std::string text; std::getline(in, text);) {
    std::istringstream words(text);
    std::string word;
    int32_t code = 0;
    if (words >> word >> code >> channel.author >> channel.channel && word == "root" && code == ZTError::eNoError)
      return true;
  }
  channel = {};
  return false;
}

// The first epoch on `channel`, in 500 ms slices for up to 60 s.
ZTResult firstEpoch(mcapi::IMSession& session, const comm::types::ChannelUUId& channel,
                    std::shared_ptr<mcapi::MReceiveEvent>& event) {
  ZTResult r = ZTError::eTimeout;
  for (int slice = 0; slice < 120; ++slice) {
    event.reset();
    r = session.receiveInsec(mcapi::ChannelIdSet{channel}, 500, event);
    if (r.getCode() == ZTError::eTimeout) continue;
    if (r.isError() || (event && event->kind() == mcapi::ReceiveEventKind::eEpoch)) return r;
  }
  // r may hold the success of an event that was no epoch, so the timeout is returned by name.
  return ZTError::eTimeout;
}

std::shared_ptr<mcapi::IMChannel> leaf(FILE* f, mcapi::IMSession& session, const std::string& path) {
  comm::types::ChannelUUId channel{};
  for (int i = 0; i < 600 && !rootOf(path, channel); ++i) ZTSleep(100);
  std::shared_ptr<mcapi::IMCastChannelLeaf> made;
  ZTResult r = channel.author ? session.createMCastChannelLeaf(channel, 1, made) : ZTResult(ZTError::eTimeout);
  if (!r.isError()) r = made->subscribe();
  std::shared_ptr<mcapi::MReceiveEvent> event;
  if (!r.isError()) r = firstEpoch(session, channel, event);
  if (!r.isError()) {
    // The cast holds because firstEpoch returns success only with an event of kind eEpoch.
    for (int32_t id : static_cast<const mcapi::MEpochEvent&>(*event).added()) {
      ZTMemBlockPtr data;
      r = session.getPacketInsec(channel.author, id, data);
      if (r.isError() || !data) break;
      std::fprintf(f, "packet %.*s\n", static_cast<int>(data->size()), reinterpret_cast<const char*>(data->data()));
    }
  }
  std::fprintf(f, "leaf %d\n", r.getCode());
  std::fflush(f);
  return made;
}

}  // namespace

// McastRoot wins when both keys are given; a value that is no number or not above 0 falls through
// to McastLeafOf.
std::shared_ptr<comm::mcapi::IMChannel> channelLines(FILE* f, comm::mcapi::IMSession& session, int32_t participant,
                                                     const ZTQueryString& line) {
  ZTString value;
  int32_t number = 0;
  if (!line.getValue(u"McastRoot", value).isError() && !value.toInt32(number).isError() && number > 0)
    return root(f, session, participant, number, line);
  if (!line.getValue(u"McastLeafOf", value).isError() && !value.empty())
    return leaf(f, session, ZTUTF8String(value).data());
  return nullptr;
}

}  // namespace standin

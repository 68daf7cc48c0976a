// The writing process of the cross-process test: joins the stand-in's session, writes the early
// records, waits for the reader, writes the live records, then streams 16 MiB through a unicast
// root with capacity 127, waiting for acknowledgements whenever the window is full.
//   ChannelsPeerChild <port> <folder>       exit 0 when everything went out
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "screenshare/channels/MUnicastStreamRoot.h"
#include "screenshare/channels/MulticastChannelsManager.h"
#include "screenshare/tests/channels/ChannelsPeer.h"

namespace {

using namespace channelpeer;

// Counts acknowledgements so that the streaming loop can sleep until the window may have room
// again. run joins the session, swaps ids with the parent through files, writes the records, then
// hands over to stream, which sends chunk after chunk and waits on Room whenever a send is
// refused. Each step checks its result and returns through fail, so a non-zero exit status reaches
// the parent. The files set the order of the two processes: every wait here is answered by a file
// the parent writes.
class Room : public IUnicastStreamRootListener {
 public:
  void packetsAcknowledged(int32_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++acks_;
    wake_.notify_all();
  }
  // Until an acknowledgement after `seen` came, within 30 s.
  bool waitAfter(int64_t seen) {
    // Compares counters instead of waiting for a bare wake-up, so an acknowledgement that came
    // before the wait began still ends it.
    std::unique_lock<std::mutex> lock(mutex_);
    return wake_.wait_for(lock, std::chrono::seconds(30), [&] { return acks_ > seen; });
  }
  int64_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return acks_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  int64_t acks_ = 0;
};

// Returns 1 so that callers can print and hand back the exit status in one statement.
int fail(const char* what, const ZTResult& r = ZTError::eSomeError) {
  std::fprintf(stderr, "child: %s (%s)\n", what, describe(r).c_str());
  return 1;
}

ZTContainer record(int32_t n) {
  ZTContainer m;
  m.setInt32(u"n", n);
  return m;
}

int stream(const std::shared_ptr<comm::mcapi::IMSession>& session, int32_t parent, const std::string& folder) {
  std::unique_ptr<MUnicastStreamRoot> root;
  ZTResult r = MUnicastStreamRoot::create(session, kCapacity, parent, kPair, 0, root);
  if (r.isError()) return fail("root", r);
  Room room;
  MDispatcher dispatcher(session, u"MCDataPortalUnicastStream");
  root->addListener(dispatcher, &room);
  dispatcher.start();
  if ((r = root->open()).isError()) return fail("open", r);
  int64_t ready = 0;
  // The parent writes this file after its leaf is open, so the first chunk finds a receiver.
  if (!awaitValue(folder + "/leaf-ready", ready)) return fail("no leaf");
  std::vector<uint8_t> bytes(kChunk);
  int code = 0;
  for (uint32_t chunk = 0; chunk < kChunks && code == 0; ++chunk) {
    // The pattern wraps at a byte: chunk 10, offset 0 gives 310, stored as 54.
    for (uint32_t i = 0; i < kChunk; ++i) bytes[i] = patternByte(chunk, i);
    const ZTMemBlock block(bytes.data(), kChunk);
    for (;;) {
      // Read before the send: if 4 was seen and an acknowledgement lands between the refusal and
      // the wait, the count is 5 and waitAfter(4) returns at once.
      const int64_t seen = room.count();
      r = root->send(block);
      if (!r.isError()) break;
      // eSomeError is taken as a full window and the same chunk is tried again; another code, or
      // 30 s without an acknowledgement, ends the stream.
      if (r.getCode() != ZTError::eSomeError || !room.waitAfter(seen)) {
        code = fail("stream send", r);
        break;
      }
    }
  }
  int64_t done = 0;
  // The root has to live until the parent has counted all the chunks, so leaving this function
  // waits for its word.
  if (code == 0 && !awaitValue(folder + "/done", done, 120)) code = fail("no end");
  root->removeListener(dispatcher, &room);
  return code;
}

int run(uint16_t port, const std::string& folder) {
  std::shared_ptr<comm::mcapi::IMSession> session;
  int32_t own = 0;
  ZTResult r = join(port, session, own);
  if (r.isError()) return fail("join", r);
  // Written before waiting for parent-id, because the parent sends its own id only after reading
  // this one; the other order would block both.
  writeValue(folder + "/child-id", own);
  int64_t parent = 0;
  if (!awaitValue(folder + "/parent-id", parent)) return fail("no parent");
  std::shared_ptr<IChannelsManager> manager;
  if ((r = RecordableChannelsManagerFactory::create(session, RecordableChannelsManagerFactory::kChatSpace, manager))
          .isError())
    return fail("manager", r);
  std::shared_ptr<IWriteChannel> out;
  if ((r = manager->createWriteChannel(kChannel, comm::mcapi::IdSet{2}, 0, out)).isError()) return fail("write", r);
  // Early records are numbered -5 to -1, so they can't be confused with the live ones from 0 up.
  for (int32_t n = -kEarlyRecords; n < 0; ++n)
    if ((r = out->send(record(n))).isError()) return fail("early send", r);
  int64_t now = 0;
  (void)session->getTime(now);
  writeValue(folder + "/early-sent", now);
  int64_t reader = 0;
  if (!awaitValue(folder + "/reader-ready", reader)) return fail("no reader");
  // Live records must be stamped after the reader's start by this participant's clock as well.
  for (int i = 0; i < 20000 && (session->getTime(now).isError() || now <= reader); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (int32_t n = 0; n < kLiveRecords; ++n)
    if ((r = out->send(record(n))).isError()) return fail("live send", r);
  const int code = stream(session, static_cast<int32_t>(parent), folder);
  out.reset();
  manager.reset();
  session->leave();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // Status 2 marks a wrong call, apart from the 1 of a failed run.
  if (argc != 3) return 2;
  return run(static_cast<uint16_t>(std::atoi(argv[1])), argv[2]);
}

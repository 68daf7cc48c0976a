// The stages of one HTTP exchange over a socket: send the request, read the response head, then
// read or discard the body. Run by a JStageSequence (or a JHttpExchange) on the scheduler's
// thread; every report first ends the stage's monitor entry. Failures carry 4004 with the
// underlying socket result's message first, unless stated.
#pragma once

#include <cstdint>
#include <memory>

#include "net/sched/JScheduler.h"
#include "net/sched/JTimerTask.h"
#include "net/stage/JStage.h"
#include "net/http/JHttpMessage.h"
#include "runtime/core/ZTMemBlock.h"

namespace comm::dodiv {

class JSocket;

// Bodies above this size are refused with 2011; so is a chunked body whose framing (size lines,
// extensions, trailers) grows past it.
inline constexpr uint32_t kMaxHttpBodyBytes = 1048576;
// A response head past either bound is refused with 2011, so that a peer cannot make the client
// read or keep a head without end.
inline constexpr uint32_t kMaxHttpHeadBytes = 65536;
inline constexpr uint32_t kMaxHttpHeadLines = 256;
// A read step takes about this many bytes, then gives the thread back and goes on in a later
// pass: a peer that keeps sending cannot hold the scheduler, and with it the exchange's deadline.
inline constexpr uint32_t kHttpStepBytes = 65536;

// The head comes with the socket it was read from (null when there is none); the body is read
// from it.
class JHttpHeadCallback {
 public:
  virtual ~JHttpHeadCallback() = default;
  virtual void onResponseHead(JHttpResponse& response, const std::shared_ptr<JSocket>& socket) = 0;
};

// A stage that produces a response head and hands it to a callback.
class JHttpHeadProducer {
 public:
  virtual ~JHttpHeadProducer() = default;
  virtual void setHeadCallback(JHttpHeadCallback* callback) = 0;
};

// A base of the stages that watch their socket.
class JHttpSocketStage : public JStage, public JSocketHandler {
 public:
  JHttpSocketStage() : resume_(*this) {}
  void cancel() override { unmonitor(); }
  void notifySucceeded() override;
  void notifyFailed(const ZTResult& result) override;
  void notifyTimedOut() override;
  void setSocket(std::shared_ptr<JSocket> socket) { socket_ = std::move(socket); }

 protected:
  ZTResult monitor(uint32_t flags);
  void unmonitor();
  // The socket result with code 4004 and `text` appended.
  void failWith(ZTResult result, const char16_t* text);
  // resumeStep runs on a later pass (a zero-delay timer, after the timers already due); every
  // report and cancel drops a pending resume.
  void resumeLater();
  virtual void resumeStep() {}

  std::shared_ptr<JSocket> socket_;
  JSchedulerRef scheduler_;

 private:
  class Resume : public JTimerTask {
   public:
    explicit Resume(JHttpSocketStage& stage) : stage_(stage) {}
    void onTimeout() override { stage_.resumeStep(); }

   private:
    JHttpSocketStage& stage_;
  };
  Resume resume_;
};

class JHttpSendStage : public JHttpSocketStage {
 public:
  JHttpSendStage(ZTMemBlock bytes, std::shared_ptr<JSocket> socket);
  void start(JScheduler& scheduler) override;
  void onSocketReady(JSocketMonitorEntry& entry, uint32_t readyFlags) override;

 private:
  void writeStep();
  ZTMemBlock bytes_;
  uint32_t sent_ = 0;
};

class JSocketReadStage : public JHttpSocketStage, public JHttpHeadProducer {
 public:
  void start(JScheduler& scheduler) override;
  void onSocketReady(JSocketMonitorEntry& entry, uint32_t readyFlags) override;
  void setHeadCallback(JHttpHeadCallback* callback) override { headCallback_ = callback; }

 protected:
  virtual void readStep() = 0;
  void resumeStep() override { readStep(); }
  JHttpHeadCallback* headCallback_ = nullptr;
};

class JHttpResponseHeadStage : public JSocketReadStage {
 public:
  static constexpr uint32_t kLineBytes = 4096;
  explicit JHttpResponseHeadStage(std::shared_ptr<JSocket> socket) { setSocket(std::move(socket)); }
  void start(JScheduler& scheduler) override;
  const JHttpResponse& response() const { return response_; }

 protected:
  void readStep() override;

 private:
  // False (the stage has failed) once the head has outgrown its bounds.
  bool countBytes(uint64_t bytes);
  bool countLine(uint32_t consumed);

  enum State { eStatusLine, eHeaders, eComplete };
  State state_ = eStatusLine;
  uint64_t headBytes_ = 0;
  uint32_t headLines_ = 0;
  JHttpResponse response_;
};

// A body stage is the head callback of the stage before it: it takes the socket and the length
// from the response head, then passes the head on.
class JHttpBodyStage : public JSocketReadStage, public JHttpHeadCallback {
 public:
  void onResponseHead(JHttpResponse& response, const std::shared_ptr<JSocket>& socket) override;
  void start(JScheduler& scheduler) override;
  void setNextHeadCallback(JHttpHeadCallback* next) { nextHead_ = next; }

 protected:
  // A stated length that cannot be taken (negative, no number, or two that differ) fails the
  // stage as it starts (4004); true then.
  bool refusedLength(JScheduler& scheduler);

  ZTResult lengthResult_{ZTError::eNotFound};
  bool lengthKnown_ = false;
  bool chunked_ = false;
  uint64_t contentLength_ = 0;
  JHttpHeadCallback* nextHead_ = nullptr;
};

class JHttpBodyDiscardStage : public JHttpBodyStage {
 public:
  // maximum 0: discard the content length (nothing when there is none).
  explicit JHttpBodyDiscardStage(uint64_t maximum) : maximum_(maximum) {}
  void start(JScheduler& scheduler) override;

 protected:
  void readStep() override;

 private:
  uint64_t maximum_;
  uint64_t count_ = 0;
};

// Collects the body into a block: to the content length when it is known, to the last chunk of
// a chunked body, else until the peer closes; never more than kMaxHttpBodyBytes (2011).
class JHttpBodyBufferStage : public JHttpBodyStage {
 public:
  explicit JHttpBodyBufferStage(ZTMemBlock& target) : target_(target) {}
  void onResponseHead(JHttpResponse& response, const std::shared_ptr<JSocket>& socket) override;
  void start(JScheduler& scheduler) override;

 protected:
  void readStep() override;

 private:
  void readKnownLength();
  void readToEnd();
  void readChunked();
  // Grows the block before a read when little room is left; false at the size limit.
  bool makeRoom();
  // Chunked bodies: a line of the chunk framing, false while it has not fully arrived or when
  // the stage has failed.
  bool framingLine(ZTString& line);
  // Room in the block for the current chunk, growing it by at least half at a time.
  void roomForChunk();
  // Ends the stage with 2011, keeping the bytes stored.
  void tooBig();

  enum ChunkState { eChunkSize, eChunkData, eChunkEnd, eTrailer };
  ZTMemBlock& target_;
  uint32_t stored_ = 0;
  ChunkState chunkState_ = eChunkSize;
  uint64_t chunkLeft_ = 0;
  uint32_t framingBytes_ = 0;
};

}  // namespace comm::dodiv

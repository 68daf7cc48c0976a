/*
 * Carries calls and answers both ways over one socket, with at most one reading and one sending
 * thread at a time. A caller waiting for its reply reads for itself when nobody else does;
 * otherwise a call thread reads, or the poller watches the socket. A reply goes to its waiter, and
 * a call is served by the reader or handed to a call thread. Frames that meet a busy sender are
 * queued, and that sender flushes them. mutex_ guards this state but is released around socket
 * reads, writes and served calls. A failure sets dead_, and close() then fails the waiting calls
 * once.
 */
#include <linux/futex.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "pal/objcall/PalObjectCallInternal.h"

namespace pal::objcall {
namespace {

// Zero means that no ChainScope is active on this thread; currentChain then falls back to the
// thread's own chain.
thread_local uint64_t tChain = 0;

uint64_t ownChain() {
  static std::atomic<uint32_t> next{0};
  thread_local uint64_t chain = 0;
  // The pid fills the upper half and a counter the lower, so threads of different processes do not
  // share a chain: pid 5's first thread gets 0x0000000500000001. The pid is not zero, so neither
  // is the result, which leaves zero free for "none".
  if (!chain) chain = (uint64_t{static_cast<uint32_t>(::getpid())} << 32) | ++next;
  return chain;
}

// A waiter sleeps on its own word, and is woken after the connection's lock is released; a wake
// that comes after the waiter went is harmless, a word at most wakes spuriously.
void futexWait(std::atomic<uint32_t>& word) {
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0);
}
void futexWake(std::atomic<uint32_t>* word) {
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace

uint64_t currentChain() { return tChain ? tChain : ownChain(); }
// The former chain is kept and restored, so scopes nest when a thread serves a callback inside
// another call.
ChainScope::ChainScope(uint64_t chain) : previous_(tChain) { tChain = chain; }
ChainScope::~ChainScope() { tChain = previous_; }

Connection::Connection(int fd, const CallerIdentity& peer, std::shared_ptr<PeerState> state, uint64_t serial)
    : fd_(fd), peer_(peer), state_(std::move(state)), serial_(serial) {
  // Lets recv return after kIdleReadMs without data, which readFrame reports as Wait. tv_usec must
  // stay below one million, so kIdleReadMs must stay below 1000.
  timeval limit{0, kIdleReadMs * 1000};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  unreadSince_ = Clock::now();
  ++state_->connections;
}

// The descriptor is closed only here, when no one holds the connection any more. Closed earlier,
// its number could be reused while another thread still reads or writes on it.
Connection::~Connection() {
  --state_->connections;
  ::close(fd_);
}

bool Connection::alive() { return !dead_.load(std::memory_order_acquire); }

// Ends both directions and so wakes threads blocked in recv or poll, while the descriptor itself
// stays valid for them.
void Connection::shutdown() { ::shutdown(fd_, SHUT_RDWR); }

bool Connection::takeIfIdle(Clock::time_point& since) { return checkIdle(since, true); }

bool Connection::checkIdle(Clock::time_point& since, bool take) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (dead_ || reading_ || readerPending_ || sending_ || !waiters_.empty() || !queue_.empty() || callers() != 0 ||
      calls_.load() != 0 || assembler_.holdsBytes())
    return false;
  // Bytes still in the kernel's buffer are a frame nobody has begun to read, so they make the
  // connection busy as well.
  int unread = 0;
  if (::ioctl(fd_, FIONREAD, &unread) != 0 || unread != 0) return false;
  since = unreadSince_;
  // Dead under the lock: no reader, caller or sender takes it up after this.
  if (take) dead_ = true;
  return true;
}

bool Connection::owesAnswers(bool ownCall) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (dead_) return false;
  uint32_t owed = calls_.load();
  // The caller's own call cannot be finished while it waits here: with one call counted and
  // ownCall set, nothing is owed unless frames are queued.
  if (ownCall && owed > 0) --owed;
  return owed != 0 || !queue_.empty();
}

// ---- calls ----

HRESULT Connection::call(FrameType type, const PayloadWriter& payload, Frame& reply) {
  if (payload.size() > kMaxPayloadBytes) return hr::E_INVALIDARG_;
  if (!payload.intact()) return hr::E_OUTOFMEMORY_;
  // The waiter lives on this stack while waiters_ points to it, so it must be off the list before
  // this method returns: deliver, close or the erase below takes it off.
  Waiter w;
  w.chain = currentChain();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (dead_) return hr::RPC_S_SERVER_UNAVAILABLE_;
    w.id = nextCall_++;
    // Entered before the send, since another thread may read the answer before send has returned.
    waiters_.push_back(&w);
  }
  const bool sent = send(FrameHeader{type, 0, payload.size(), w.id, w.chain}, payload, true);
  std::unique_lock<std::mutex> lock(mutex_);
  // When the send failed but the waiter is done, a reply or close() got there first, and that
  // outcome counts.
  if (!sent && !w.done) {
    // A frame cut short leaves the stream unusable.
    std::erase(waiters_, &w);
    lock.unlock();
    if (!dead_) logRefusal("a call to peer %d could not be sent whole; connection closed", peer_.pid);
    shutdown();
    return hr::RPC_S_CALL_FAILED_;
  }
  waitForReply(w, lock);
  if (hrFailed(w.failure)) return w.failure;
  reply = std::move(w.reply);
  return hr::S_OK_;
}

void Connection::waitForReply(Waiter& w, std::unique_lock<std::mutex>& lock) {
  while (!w.done) {
    // Nobody reads, so this thread does, and may deliver other callers' replies until its own
    // arrives.
    if (!reading_ && !dead_) {
      takeReading(lock);
      readLoop(lock, &w);
      continue;
    }
    // The connection died without a reader to close it. One waiter does it here, and close() marks
    // all waiters done, this one included.
    if (dead_ && !reading_ && !closed_) {
      lock.unlock();
      close();
      lock.lock();
      continue;
    }
    // Reset under the lock, under which the others also store 1. A store made between the unlock
    // and the sleep is not lost, because the futex sleeps only while the word is still 0.
    w.signal.store(0);
    lock.unlock();
    futexWait(w.signal);
    lock.lock();
  }
}

void Connection::readAsCallThread() {
  std::unique_lock<std::mutex> lock(mutex_);
  readerPending_ = false;
  // A caller may have taken the reading over since this thread was dispatched; then nothing is
  // left to do.
  if (reading_ || closed_) return;
  if (dead_) {
    lock.unlock();
    close();
    return;
  }
  takeReading(lock);
  readLoop(lock, nullptr);
}

// ---- reading ----

void Connection::takeReading(std::unique_lock<std::mutex>& lock) {
  reading_ = true;
  if (watched_) {
    // The poller must let go of the socket first, or it would report bytes this thread is about to
    // read.
    watched_ = false;
    updatePoller(lock);
  }
}

void Connection::releaseReading(std::unique_lock<std::mutex>& lock, std::vector<std::atomic<uint32_t>*>& wake) {
  reading_ = false;
  unreadSince_ = Clock::now();
  // A waiting caller takes the reading over; without one the poller watches the connection.
  for (Waiter* w : waiters_)
    if (!w->done) {
      // One waiter is enough, as only one can read; it finds reading_ clear in waitForReply. The
      // wake itself is left to the caller of this method, once the lock is released.
      w->signal.store(1);
      wake.push_back(&w->signal);
      return;
    }
  (void)lock;
  Endpoint::get().kickPoller();
}

// Runs without the lock; reading_ keeps other threads away from assembler_. A Wait in mid-frame
// loses nothing, as the part received stays there for the next reader.
Connection::Read Connection::readFrame(Frame& frame) {
  for (;;) {
    switch (assembler_.next(frame)) {
      case FrameAssembler::Status::Frame: return Read::Frame;
      case FrameAssembler::Status::Malformed: return Read::Malformed;
      case FrameAssembler::Status::NeedMore: break;
    }
    const auto [at, room] = assembler_.space();
    if (!at) return Read::End;
    const ssize_t n = ::recv(fd_, at, room, 0);
    if (n > 0) {
      assembler_.received(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Read::Wait;
    return Read::End;
  }
}

// Entered with the lock held and reading_ set; returns with the lock held and the reading given
// up, whichever way it ends.
void Connection::readLoop(std::unique_lock<std::mutex>& lock, Waiter* self) {
  std::vector<std::atomic<uint32_t>*> wake;
  Frame frame;
  bool handOn = false;
  for (;;) {
    lock.unlock();
    for (std::atomic<uint32_t>* w : wake) futexWake(w);
    wake.clear();
    const Read r = readFrame(frame);
    lock.lock();
    if (r == Read::Wait) {
      // A caller has nothing else to do until its reply comes, so it reads on after a timeout. If
      // the connection is shut down meanwhile, recv ends and the loop closes it.
      if (self) continue;
      releaseReading(lock, wake);
      watched_ = !dead_;
      if (watched_) updatePoller(lock);
      break;
    }
    if (r == Read::Frame && frame.header.type == FrameType::Return) {
      if (!deliver(frame, self, wake)) {
        logRefusal("peer %d answered call %llu, which nobody waits for; connection closed", peer_.pid,
                   static_cast<unsigned long long>(frame.header.callId));
        // Leads into the closing branch below.
        dead_ = true;
      } else if (self && self->done) {
        // Frames that came with the reply sit in our buffer, where the poller cannot see them.
        const bool more = assembler_.holdsBytes();
        releaseReading(lock, wake);
        // A reader is dispatched even if a waiter was woken too: whichever comes first reads, and
        // the other finds reading_ set.
        if (more && !readerPending_) readerPending_ = handOn = true;
        break;
      } else if (!self && !assembler_.holdsBytes()) {
        // A caller reads its own answers: the reading goes back to one that waits, or to the
        // next that calls. Kept here, every answer would cost its caller a wake-up.
        releaseReading(lock, wake);
        watched_ = !dead_;
        if (watched_) updatePoller(lock);
        break;
      } else {
        continue;
      }
    }
    if (r != Read::Frame || dead_ || frame.header.type == FrameType::Welcome) {
      if (r == Read::Malformed) logRefusal("peer %d sent a malformed frame; connection closed", peer_.pid);
      if (r == Read::Frame && !dead_) logRefusal("peer %d sent a greeting amid its calls; connection closed", peer_.pid);
      dead_ = true;
      reading_ = false;
      // close() takes the lock itself and calls into the endpoint, so it must not be held here.
      lock.unlock();
      close(r == Read::End);
      lock.lock();
      return;
    }
    if (!handleCall(frame, lock, self, wake)) break;
  }
  // Woken only after the unlock, so the threads do not run straight into a held lock.
  lock.unlock();
  for (std::atomic<uint32_t>* w : wake) futexWake(w);
  if (handOn) Endpoint::get().dispatchRead(shared_from_this());
  lock.lock();
}

bool Connection::deliver(Frame& frame, Waiter* self, std::vector<std::atomic<uint32_t>*>& wake) {
  for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
    Waiter* w = *it;
    // Replies are matched by call id, not by order: with calls 7 and 8 pending, 8 may be answered
    // first. The waiter leaves the list at once, so a second answer to the same id finds nobody.
    if (w->id != frame.header.callId) continue;
    w->reply = std::move(frame);
    w->done = true;
    waiters_.erase(it);
    if (w != self) {
      w->signal.store(1);
      wake.push_back(&w->signal);
    }
    return true;
  }
  return false;  // an answer nobody asked for
}

bool Connection::handleCall(Frame& frame, std::unique_lock<std::mutex>& lock, Waiter* self,
                            std::vector<std::atomic<uint32_t>*>& wake) {
  Endpoint& e = Endpoint::get();
  // Returns true while this thread is still the reader. If our call of chain X makes the peer call
  // back, that call carries X and is served on this waiting thread; another chain's call could
  // hold up our reply.
  if (self && frame.header.chain != self->chain) {
    // Not a callback of our own call: a call thread serves it while we keep reading.
    lock.unlock();
    e.dispatchCall(shared_from_this(), std::move(frame));
    lock.lock();
    return true;
  }
  // Served here at once. Another frame already there is read by another thread meanwhile; one
  // that comes while this call takes longer than a tick is found by the poller.
  const bool more = assembler_.holdsBytes();
  // Given up before serving, because the served code may itself call over this connection and must
  // then be able to read its own answer.
  releaseReading(lock, wake);
  if (more) readerPending_ = true;
  lock.unlock();
  for (std::atomic<uint32_t>* w : wake) futexWake(w);
  wake.clear();
  const ConnectionPtr self_ = shared_from_this();
  if (more) e.dispatchRead(self_);
  e.serve(self_, frame, false);
  lock.lock();
  // While the call was served another thread may have become the reader or may have delivered our
  // reply; only otherwise is the reading taken back.
  if (reading_ || dead_ || (self && self->done)) return false;
  takeReading(lock);
  return true;
}

// ---- the poller's part ----

bool Connection::tick(Clock::time_point now) {
  // A connection whose lock is taken is in use; the poller never queues behind its callers.
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return true;
  if (reading_ || dead_ || watched_ || readerPending_) return false;
  // Watching begins only after a quiet tick, so calls in quick succession do not add the socket to
  // the poller and remove it each time.
  if (now - unreadSince_ < kTick) return true;
  watched_ = true;
  updatePoller(lock);
  return false;
}

void Connection::pollerReady(bool readable, bool writable) {
  std::unique_lock<std::mutex> lock(mutex_);
  watched_ = false;
  const bool read = readable && !reading_ && !readerPending_ && !closed_;
  if (read) readerPending_ = true;
  bool flush = false;
  if (writable && wantWritable_) {
    wantWritable_ = false;
    // sending_ is claimed under the lock for the flush below. If another thread sends already, its
    // own flushQueue goes on with the queue now that wantWritable_ is clear.
    if (!sending_) sending_ = flush = true;
  }
  if (!read && !reading_ && !readerPending_ && !dead_) watched_ = true;
  if (watched_ || wantWritable_) updatePoller(lock);
  lock.unlock();
  if (read) Endpoint::get().dispatchRead(shared_from_this());
  // Must not block, as this is the poller's thread; what the socket does not take goes back to the
  // queue.
  if (flush) flushQueue(false);
}

// The lock parameter is unused and stands for the rule that mutex_ is held, as both flags are read
// here.
void Connection::updatePoller(std::unique_lock<std::mutex>&) { Endpoint::get().watch(*this, watched_, wantWritable_); }

void Connection::close(bool peerGone) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Several threads may find the connection dead; the first one through does the work and the
    // others return.
    if (closed_) return;
    closed_ = dead_ = true;
  }
  shutdown();
  // The peer's references go before its pending calls fail, so a caller that sees the failure
  // sees the references gone too.
  Endpoint::get().connectionClosed(shared_from_this(), peerGone);
  std::vector<std::atomic<uint32_t>*> wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Each call here fails; say which end went, as the callers see only RPC_S_CALL_FAILED.
    if (!waiters_.empty())
      logRefusal("connection to peer %d %s with %zu call(s) pending", peer_.pid,
                 peerGone ? "ended by the peer" : "closed here", waiters_.size());
    for (Waiter* w : waiters_) {
      w->failure = hr::RPC_S_CALL_FAILED_;
      w->done = true;
      w->signal.store(1);
      wake.push_back(&w->signal);
    }
    waiters_.clear();
    // The count is shared by the peer's connections, so bytes dropped here must be given back or
    // they would use up the limit of the others.
    for (const WipedBuffer& b : queue_) state_->unsent -= b.size();
    queue_.clear();
  }
  for (std::atomic<uint32_t>* w : wake) futexWake(w);
}

// ---- sending ----

bool Connection::post(FrameType type, uint64_t callId, const PayloadWriter& payload) {
  if (payload.size() > kMaxPayloadBytes || !payload.intact()) return false;
  // Does not wait for the peer to read: what the socket does not take is queued for the poller to
  // send.
  return send(FrameHeader{type, 0, payload.size(), callId, 0}, payload, false);
}

bool Connection::send(const FrameHeader& h, const PayloadWriter& payload, bool mayBlock) {
  uint8_t header[kFrameHeaderBytes];
  encodeHeader(h, header);
  // Up to 16 pieces need no allocation; a payload of more goes to the vector.
  FramePiece local[16];
  std::vector<FramePiece> many;
  FramePiece* pieces = local;
  if (payload.pieceCount() > std::size(local)) {
    many.resize(payload.pieceCount());
    pieces = many.data();
  }
  const size_t count = payload.writePieces(header, pieces);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (dead_) return false;
    if (sending_ || !queue_.empty()) {
      // Behind what waits already: queued whole, in order.
      return queueBytes(pieces, count, 0, false);
    }
    sending_ = true;
  }
  const bool ok = sendPieces(pieces, count, mayBlock);
  // Sends what other threads queued meanwhile and clears sending_, so it must run after a failed
  // send too.
  flushQueue(mayBlock);
  return ok;
}

// Queues the bytes of `pieces` from `skip` on; with the lock held. False past the peer's limit.
bool Connection::queueBytes(const FramePiece* pieces, size_t count, size_t skip, bool front) {
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) total += pieces[i].length;
  total -= skip;
  // Added first and checked after, so that connections queueing at the same moment see each
  // other's bytes. With a limit of 100 and 70 unsent, 40 more make 110: the 40 are taken off again
  // and the connection ends.
  if (state_->unsent.fetch_add(total) + total > kMaxUnsentBytesPerPeer) {
    state_->unsent -= total;
    logRefusal("peer %d reads no answers: more than %zu bytes unsent; connection closed", peer_.pid,
               kMaxUnsentBytesPerPeer);
    dead_ = true;
    shutdown();
    return false;
  }
  WipedBuffer b;
  if (!b.reserve(total)) {
    state_->unsent -= total;
    dead_ = true;
    shutdown();
    return false;
  }
  for (size_t i = 0; i < count; ++i) {
    // With pieces of 32 and 100 bytes and skip 50, the first is passed over whole, 18 bytes of the
    // second are cut and 82 are queued.
    const size_t cut = std::min(skip, pieces[i].length);
    skip -= cut;
    b.append(static_cast<const uint8_t*>(pieces[i].data) + cut, pieces[i].length - cut);
  }
  // The rest of a frame sent in part must go before the whole frames waiting, or the peer would
  // read another frame's bytes as its end.
  if (front)
    queue_.push_front(std::move(b));
  else
    queue_.push_back(std::move(b));
  return true;
}

bool Connection::sendPieces(const FramePiece* pieces, size_t count, bool mayBlock) {
  iovec v[IOV_MAX < 64 ? IOV_MAX : 64];
  size_t first = 0, offset = 0, sentTotal = 0;
  while (first < count) {
    size_t n = 0;
    for (size_t i = first; i < count && n < std::size(v); ++i, ++n) {
      const size_t skip = i == first ? offset : 0;
      v[n] = iovec{const_cast<uint8_t*>(static_cast<const uint8_t*>(pieces[i].data)) + skip, pieces[i].length - skip};
    }
    msghdr m{};
    m.msg_iov = v;
    m.msg_iovlen = n;
    // MSG_NOSIGNAL turns a closed peer into an error return rather than a SIGPIPE that could end
    // the process.
    const ssize_t r = ::sendmsg(fd_, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!mayBlock) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The unsent bytes are copied, as the pieces belong to the caller. pollerReady continues
        // once the socket takes data again, so this counts as success.
        if (!queueBytes(pieces, count, sentTotal, true)) return false;
        wantWritable_ = true;
        updatePoller(lock);
        return true;
      }
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, kIdleReadMs);
      // The poll waits in slices of kIdleReadMs, so a connection that another thread declares dead
      // is noticed soon.
      if (!alive()) return false;
      continue;
    }
    if (r < 0) return false;
    size_t sent = static_cast<size_t>(r);
    sentTotal += sent;
    // Moves past what was taken: 50 bytes sent of pieces of 32 and 100 finish the first and leave
    // offset 18 in the second.
    while (first < count && sent >= pieces[first].length - offset) {
      sent -= pieces[first].length - offset;
      offset = 0;
      ++first;
    }
    offset += sent;
  }
  return true;
}

void Connection::flushQueue(bool mayBlock) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The caller must own sending_. wantWritable_ set means that sendPieces put a remainder at the
  // front, so the loop leaves it to the poller; later frames queue behind it.
  while (!queue_.empty() && !dead_ && !wantWritable_) {
    WipedBuffer chunk = std::move(queue_.front());
    queue_.pop_front();
    // Taken off before the send; a part that has to wait again is counted anew by queueBytes.
    state_->unsent -= chunk.size();
    lock.unlock();
    const FramePiece piece{chunk.data(), chunk.size()};
    const bool ok = sendPieces(&piece, 1, mayBlock);
    lock.lock();
    if (!ok && !dead_) logRefusal("queued frames to peer %d could not be sent; connection closed", peer_.pid);
    if (!ok) dead_ = true;
  }
  sending_ = false;
  if (dead_) shutdown();
}

}  // namespace pal::objcall

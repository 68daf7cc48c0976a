// Linux backend of the network layer's sockets: BSD sockets, poll and getaddrinfo.
#include "pal/net/PalSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pal::net {
namespace {

// Successful calls do not reset it, so it may still hold an older failure; read it only after a
// call has reported one.
thread_local int32_t tLastError = 0;

// Several Linux errors share one Windows number, so the mapping cannot be reversed.
int32_t toWsa(int error) {
  switch (error) {
    case 0: return 0;
    case EINTR: return kWsaIntr;
    case EBADF: return kWsaBadF;
    case EACCES: case EPERM: return kWsaAcces;
    case EFAULT: return kWsaFault;
    case EINVAL: return kWsaInval;
    case EMFILE: case ENFILE: return kWsaMFile;
    // EWOULDBLOCK is the same number on Linux; a case of its own would not compile.
    case EAGAIN: return kWsaWouldBlock;
    case EINPROGRESS: return kWsaInProgress;
    case EALREADY: return kWsaAlready;
    case ENOTSOCK: return kWsaNotSock;
    case EMSGSIZE: return kWsaMsgSize;
    case EADDRINUSE: return kWsaAddrInUse;
    case EADDRNOTAVAIL: return kWsaAddrNotAvail;
    case ENETDOWN: return kWsaNetDown;
    case ENETUNREACH: return kWsaNetUnreach;
    case ECONNABORTED: return kWsaConnAborted;
    case ECONNRESET: case EPIPE: return kWsaConnReset;
    case ENOBUFS: case ENOMEM: return kWsaNoBufs;
    case EISCONN: return kWsaIsConn;
    case ENOTCONN: return kWsaNotConn;
    case ESHUTDOWN: return kWsaShutdown;
    case ETIMEDOUT: return kWsaTimedOut;
    case ECONNREFUSED: return kWsaConnRefused;
    case EHOSTUNREACH: return kWsaHostUnreach;
    // An error without a case keeps its Linux number in the result: errno 95 becomes 10095.
    default: return 10000 + error;
  }
}

// Records errno in the Windows numbering; answers `answer` for the caller's return.
template <typename T>
T failed(T answer) {
  // Call this directly after the failing system call, since any call in between may overwrite
  // errno.
  tLastError = toWsa(errno);
  return answer;
}

// The address is stored as it is because callers pass it in network order already; only the port
// is swapped here.
sockaddr_in makeAddress(uint32_t address, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = address;
  sa.sin_port = htons(port);
  return sa;
}

bool nameOf(int32_t socket, uint32_t& address, uint16_t& port, bool peer) {
  sockaddr_in sa{};
  socklen_t length = sizeof(sa);
  int rc = peer ? ::getpeername(socket, reinterpret_cast<sockaddr*>(&sa), &length)
                : ::getsockname(socket, reinterpret_cast<sockaddr*>(&sa), &length);
  // The call also succeeds on a socket of another family, such as an end from socketPair. errno
  // says nothing then, so kWsaInval is set directly. Both outputs are zeroed on either failure.
  if (rc != 0 || sa.sin_family != AF_INET) {
    address = 0;
    port = 0;
    return rc == 0 ? (tLastError = kWsaInval, false) : failed(false);
  }
  address = sa.sin_addr.s_addr;
  port = ntohs(sa.sin_port);
  return true;
}

}  // namespace

int32_t lastError() { return tLastError; }

int32_t createSocket(bool stream) {
  // Setting close-on-exec at creation leaves no moment in which a fork and exec on another thread
  // could inherit the descriptor.
  int fd = ::socket(AF_INET, (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
  return fd < 0 ? failed(kInvalidSocket) : fd;
}

bool setNonBlocking(int32_t socket, bool on) {
  // F_SETFL replaces the whole set of status flags, so the current ones are read first and only
  // O_NONBLOCK changes.
  int flags = ::fcntl(socket, F_GETFL, 0);
  if (flags < 0) return failed(false);
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return ::fcntl(socket, F_SETFL, flags) == 0 ? true : failed(false);
}

// Do not retry after false: Linux releases the descriptor even when close is interrupted, and the
// number may already belong to another thread's file.
bool closeSocket(int32_t socket) { return ::close(socket) == 0 ? true : failed(false); }

bool shutdownSocket(int32_t socket, int32_t how) {
  // Any value other than kShutReceive and kShutSend closes both directions.
  int mode = how == kShutReceive ? SHUT_RD : how == kShutSend ? SHUT_WR : SHUT_RDWR;
  return ::shutdown(socket, mode) == 0 ? true : failed(false);
}

bool setOption(int32_t socket, Option option, int32_t value) {
  // Only NoDelay lives at the TCP level; the other options keep this default.
  int level = SOL_SOCKET;
  int name = 0;
  switch (option) {
    case Option::NoDelay: level = IPPROTO_TCP; name = TCP_NODELAY; break;
    case Option::ReuseAddress: name = SO_REUSEADDR; break;
    case Option::KeepAlive: name = SO_KEEPALIVE; break;
    case Option::SendBuffer: name = SO_SNDBUF; break;
    case Option::ReceiveBuffer: name = SO_RCVBUF; break;
    case Option::Broadcast: name = SO_BROADCAST; break;
  }
  int v = value;
  return ::setsockopt(socket, level, name, &v, sizeof(v)) == 0 ? true : failed(false);
}

// On with 0 seconds makes closing a TCP socket reset the connection and discard unsent data.
bool setLinger(int32_t socket, bool on, int32_t seconds) {
  linger l{};
  l.l_onoff = on ? 1 : 0;
  l.l_linger = seconds;
  return ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &l, sizeof(l)) == 0 ? true : failed(false);
}

int32_t connect(int32_t socket, uint32_t address, uint16_t port) {
  // Linux would take the any-address as this host; Windows Sockets refuses it, and so do we.
  if (address == 0) {
    tLastError = kWsaAddrNotAvail;
    return -1;
  }
  sockaddr_in sa = makeAddress(address, port);
  // A non-blocking connect normally fails here with kWsaInProgress. Its outcome comes later: wait
  // for kWritable with poll, then ask pendingError.
  return ::connect(socket, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0 ? 0 : failed(-1);
}

int64_t send(int32_t socket, const void* data, uint64_t length) {
  // With MSG_NOSIGNAL a broken connection gives EPIPE, which toWsa turns into kWsaConnReset. Fewer
  // bytes than `length` may be taken; sending the rest is up to the caller.
  ssize_t n = ::send(socket, data, length, MSG_NOSIGNAL);
  return n < 0 ? failed<int64_t>(-1) : n;
}

int64_t receive(int32_t socket, void* buffer, uint64_t size) {
  // 0 also comes back for an empty datagram or a `size` of 0, not just at the end of a stream.
  ssize_t n = ::recv(socket, buffer, size, 0);
  return n < 0 ? failed<int64_t>(-1) : n;
}

// For a datagram socket Linux counts the next datagram only, not all that are queued.
int32_t bytesPending(int32_t socket) {
  int count = 0;
  return ::ioctl(socket, FIONREAD, &count) == 0 ? count : failed(-1);
}

bool peerName(int32_t socket, uint32_t& address, uint16_t& port) { return nameOf(socket, address, port, true); }
bool localName(int32_t socket, uint32_t& address, uint16_t& port) { return nameOf(socket, address, port, false); }

// Reading SO_ERROR clears it, so a second call normally answers 0. The result is returned directly
// and lastError() is left alone; a failure of the query itself is answered in the same way.
int32_t pendingError(int32_t socket) {
  int error = 0;
  socklen_t length = sizeof(error);
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return toWsa(errno);
  return toWsa(error);
}

int32_t listenTcp(uint32_t address, uint16_t port, int32_t backlog) {
  int32_t fd = createSocket(true);
  if (fd < 0) return kInvalidSocket;
  // Lets a restarted server bind its port while old connections are still in TIME_WAIT. The result
  // is ignored because the socket works without the option.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in sa = makeAddress(address, port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 || ::listen(fd, backlog) != 0) {
    // Records the reason before close, which may change errno. The returned value is not used.
    failed(0);
    ::close(fd);
    return kInvalidSocket;
  }
  return fd;
}

int32_t bindUdp(uint32_t address, uint16_t port) {
  int32_t fd = createSocket(false);
  if (fd < 0) return kInvalidSocket;
  sockaddr_in sa = makeAddress(address, port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
    // As in listenTcp, the bind error must be stored before close can overwrite it.
    failed(0);
    ::close(fd);
    return kInvalidSocket;
  }
  return fd;
}

// These are Unix-domain sockets, so peerName and localName fail on them with kWsaInval.
bool socketPair(int32_t ends[2]) {
  int fds[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    ends[0] = ends[1] = kInvalidSocket;
    return failed(false);
  }
  ends[0] = fds[0];
  ends[1] = fds[1];
  return true;
}

int32_t accept(int32_t listener) {
  // The peer's address is not fetched here; peerName gives it. Close-on-exec is not inherited from
  // the listener and has to be asked for again.
  int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  return fd < 0 ? failed(kInvalidSocket) : fd;
}

int32_t poll(PollEntry* entries, uint32_t count, int32_t timeoutMs) {
  // Up to 64 entries are polled without touching the heap; larger sets allocate on every call.
  constexpr uint32_t kStackEntries = 64;
  pollfd stackFds[kStackEntries];
  std::vector<pollfd> heapFds;
  pollfd* fds = stackFds;
  if (count > kStackEntries) {
    heapFds.resize(count);
    fds = heapFds.data();
  }
  for (uint32_t i = 0; i < count; ++i) {
    short events = 0;
    if (entries[i].wanted & kReadable) events |= POLLIN;
    if (entries[i].wanted & kWritable) events |= POLLOUT;
    if (entries[i].wanted & kFailed) events |= POLLPRI;
    // A negative descriptor is ignored by poll itself.
    fds[i] = {entries[i].socket < 0 ? -1 : entries[i].socket, events, 0};
    // Cleared before the wait, so a time-out or failure leaves no readiness from an earlier call.
    entries[i].ready = 0;
  }
  int n = ::poll(fds, count, timeoutMs < 0 ? -1 : timeoutMs);
  if (n < 0) return failed(-1);
  int32_t readyCount = 0;
  for (uint32_t i = 0; i < count; ++i) {
    short r = fds[i].revents;
    if (r == 0 || fds[i].fd < 0) continue;
    // For an entry that wants only kWritable, POLLERR with POLLHUP gives kWritable | kFailed (5),
    // and POLLHUP alone gives kFailed (4). One that wants only kReadable gets kReadable (2) for
    // POLLHUP alone, so its next receive finds the end.
    uint32_t ready = 0;
    // A hang-up or error also makes a wanted read or write ready, so the caller's next call
    // sees the end of the stream or the failure.
    if (r & (POLLIN | POLLHUP | POLLERR)) ready |= (entries[i].wanted & kReadable);
    if (r & (POLLOUT | POLLERR)) ready |= (entries[i].wanted & kWritable);
    // POLLNVAL means the descriptor is not open; it shows up as a failed entry and does not fail
    // the whole call.
    if (r & (POLLERR | POLLNVAL | POLLPRI)) ready |= kFailed;
    if ((r & POLLHUP) && !(entries[i].wanted & kReadable)) ready |= kFailed;
    entries[i].ready = ready;
    if (ready) ++readyCount;
  }
  return readyCount;
}

bool parseDottedQuad(const char* text, uint32_t& address) {
  if (!text) return false;
  in_addr a{};
  // inet_pton refuses short forms such as "127.1" and already answers in network order. `address`
  // is untouched on failure.
  if (::inet_pton(AF_INET, text, &a) != 1) return false;
  address = a.s_addr;
  return true;
}

bool resolveIPv4(const char* host, std::vector<uint32_t>& addresses) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // One socket type, so each address comes once.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  // getaddrinfo reports through its own codes and not reliably through errno, so one fixed error
  // stands for every failure.
  if (::getaddrinfo(host, nullptr, &hints, &list) != 0 || !list) {
    tLastError = kWsaHostUnreach;
    return false;
  }
  for (addrinfo* p = list; p; p = p->ai_next) {
    if (p->ai_family != AF_INET || !p->ai_addr) continue;
    addresses.push_back(reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr.s_addr);
  }
  ::freeaddrinfo(list);
  return !addresses.empty();
}

bool hostName(std::string& name) {
  char buffer[1025];
  if (::gethostname(buffer, sizeof(buffer) - 1) != 0) {
    name.clear();
    return failed(false);
  }
  // gethostname may leave a cut-off name without a terminator; the last byte is kept free for this
  // one.
  buffer[sizeof(buffer) - 1] = 0;
  name = buffer;
  return true;
}

void yieldProcessor() { ::sched_yield(); }

uint64_t raiseDescriptorLimit(uint64_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < wanted) {
    // With a soft limit of 1024, a hard limit of 4096 and 65536 wanted, this asks for 4096. The
    // limit is then read back, so the answer is right even if the change was refused. A soft limit
    // already high enough is never lowered.
    limit.rlim_cur = wanted < limit.rlim_max ? wanted : limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  return limit.rlim_cur;
}

int32_t duplicateAbove(int32_t socket, int32_t minimum) {
  // Picks the lowest free number from `minimum` up. The original stays open and must be closed
  // separately; both share one socket, including its non-blocking flag.
  int fd = ::fcntl(socket, F_DUPFD_CLOEXEC, minimum);
  return fd < 0 ? failed(kInvalidSocket) : fd;
}

}  // namespace pal::net

// IPv4 sockets, readiness waits and name resolution for the network layer.
//
// Contract:
// - A socket is a plain descriptor number (int32_t); kInvalidSocket (-1) means none. Descriptors
//   are created close-on-exec. Nothing here limits their value: waits use poll, so a descriptor
//   above 1023 works like any other.
// - IPv4 addresses are 32-bit values in network byte order (first octet in the lowest byte);
//   ports are in host order.
// - Calls that fail answer -1 (or false) and leave the reason for lastError(), which answers it in
//   the Windows Sockets numbering (the numbers reach logs and peers' messages as they are). The
//   value is per thread and only meaningful right after the failing call.
// - send never raises SIGPIPE: a write to a reset connection fails with kWsaConnReset or
//   kWsaConnAborted instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pal::net {

inline constexpr int32_t kInvalidSocket = -1;

// Windows Sockets error numbers that callers tell apart.
inline constexpr int32_t kWsaIntr = 10004;
inline constexpr int32_t kWsaBadF = 10009;
inline constexpr int32_t kWsaAcces = 10013;
inline constexpr int32_t kWsaFault = 10014;
inline constexpr int32_t kWsaInval = 10022;
inline constexpr int32_t kWsaMFile = 10024;
inline constexpr int32_t kWsaWouldBlock = 10035;
inline constexpr int32_t kWsaInProgress = 10036;
inline constexpr int32_t kWsaAlready = 10037;
inline constexpr int32_t kWsaNotSock = 10038;
inline constexpr int32_t kWsaMsgSize = 10040;
inline constexpr int32_t kWsaAddrInUse = 10048;
inline constexpr int32_t kWsaAddrNotAvail = 10049;
inline constexpr int32_t kWsaNetDown = 10050;
inline constexpr int32_t kWsaNetUnreach = 10051;
inline constexpr int32_t kWsaConnAborted = 10053;
inline constexpr int32_t kWsaConnReset = 10054;
inline constexpr int32_t kWsaNoBufs = 10055;
inline constexpr int32_t kWsaIsConn = 10056;
inline constexpr int32_t kWsaNotConn = 10057;
inline constexpr int32_t kWsaShutdown = 10058;
inline constexpr int32_t kWsaTimedOut = 10060;
inline constexpr int32_t kWsaConnRefused = 10061;
inline constexpr int32_t kWsaHostUnreach = 10065;

// Readiness bits of waits and polls (the values the network layer's monitor uses).
inline constexpr uint32_t kWritable = 1;
inline constexpr uint32_t kReadable = 2;
// Asked for: an error or hang-up on the socket (a failed connect reports it).
inline constexpr uint32_t kFailed = 4;

// shutdown directions.
inline constexpr int32_t kShutReceive = 0;
inline constexpr int32_t kShutSend = 1;
inline constexpr int32_t kShutBoth = 2;

// Options of setOption.
enum class Option { NoDelay, ReuseAddress, KeepAlive, SendBuffer, ReceiveBuffer, Broadcast };

int32_t lastError();

// An IPv4 socket, stream (TCP) or datagram (UDP).
int32_t createSocket(bool stream);
bool setNonBlocking(int32_t socket, bool on);
bool closeSocket(int32_t socket);
bool shutdownSocket(int32_t socket, int32_t how);
bool setOption(int32_t socket, Option option, int32_t value);
// Linger on for `seconds` when `on`.
bool setLinger(int32_t socket, bool on, int32_t seconds);

// 0 connected at once, -1 otherwise (kWsaInProgress while a non-blocking connect runs). The
// address 0.0.0.0 is refused with kWsaAddrNotAvail.
int32_t connect(int32_t socket, uint32_t address, uint16_t port);
// Bytes sent or received, 0 at the end of the stream (receive), -1 on failure.
int64_t send(int32_t socket, const void* data, uint64_t length);
int64_t receive(int32_t socket, void* buffer, uint64_t size);
// Bytes waiting to be received, -1 on failure.
int32_t bytesPending(int32_t socket);
bool peerName(int32_t socket, uint32_t& address, uint16_t& port);
bool localName(int32_t socket, uint32_t& address, uint16_t& port);
// The pending error of the socket (SO_ERROR) in the Windows numbering; 0 for none.
int32_t pendingError(int32_t socket);

// A listening TCP socket on the address and port (0: any free port); kInvalidSocket on failure.
int32_t listenTcp(uint32_t address, uint16_t port, int32_t backlog);
// An accepted connection, blocking unless the listener is non-blocking.
int32_t accept(int32_t listener);
// A datagram (UDP) socket bound to the address and port (0: any free port); kInvalidSocket on
// failure.
int32_t bindUdp(uint32_t address, uint16_t port);
// Two connected local stream sockets (no address, no network), close-on-exec, for a test or a
// fuzz target that plays both ends of one connection. False on failure (both kInvalidSocket).
bool socketPair(int32_t ends[2]);

struct PollEntry {
  int32_t socket;
  uint32_t wanted;  // kReadable | kWritable | kFailed
  uint32_t ready;   // filled by poll; kFailed is reported whether it was asked for or not
};
// Waits at most timeoutMs (negative: without limit) for any entry to become ready. Answers the
// number of ready entries, 0 on time-out, -1 on failure (kWsaIntr when a signal interrupted).
// Entries with kInvalidSocket are skipped.
int32_t poll(PollEntry* entries, uint32_t count, int32_t timeoutMs);

// Parses a strict dotted quad ("a.b.c.d", decimal octets 0..255).
bool parseDottedQuad(const char* text, uint32_t& address);
// Asks the system resolver (blocking) for the IPv4 addresses of a name, appended in the
// resolver's order. False when the name has none.
bool resolveIPv4(const char* host, std::vector<uint32_t>& addresses);
bool hostName(std::string& name);

// Gives up the processor once.
void yieldProcessor();

// Raises this process's soft limit of open descriptors towards `wanted` (never above the hard
// limit); answers the limit in force afterwards.
uint64_t raiseDescriptorLimit(uint64_t wanted);
// A duplicate of the socket numbered at least `minimum` (close-on-exec); kInvalidSocket on failure.
int32_t duplicateAbove(int32_t socket, int32_t minimum);

}  // namespace pal::net

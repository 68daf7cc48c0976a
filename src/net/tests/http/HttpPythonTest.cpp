// HTTP messages against Python's own HTTP implementation on 127.0.0.1: what the request writer
// makes is read by http.server, what http.server answers is read by the response parser; what
// http.client sends is read by the request parser, what the response writer makes is read by
// http.client.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "net/tests/NetTestSupport.h"
#include "net/tests/http/HttpTestSupport.h"
#include "pal/net/PalSocket.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"

namespace {

using namespace nettest;

constexpr int32_t kWaitMs = 10000;

uint32_t loopback() {
  uint32_t address = 0;
  pal::net::parseDottedQuad("127.0.0.1", address);
  return address;
}

bool readableWithin(int32_t socket, int32_t ms) {
  pal::net::PollEntry entry{socket, pal::net::kReadable, 0};
  return pal::net::poll(&entry, 1, ms) > 0;
}

// A stream socket on pal's socket calls, closed when it goes; waits have a limit so that a
// silent peer fails the test rather than hanging it.
class Stream {
 public:
  explicit Stream(int32_t socket = pal::net::kInvalidSocket) : socket_(socket) {}
  ~Stream() { close(); }
  Stream(Stream&& other) noexcept : socket_(std::exchange(other.socket_, pal::net::kInvalidSocket)) {}
  Stream& operator=(Stream&&) = delete;

  static Stream connectLoopback(uint16_t port) {
    Stream stream(pal::net::createSocket(true));
    if (stream.valid() && pal::net::connect(stream.socket_, loopback(), port) != 0) stream.close();
    return stream;
  }
  bool valid() const { return socket_ != pal::net::kInvalidSocket; }
  int32_t socket() const { return socket_; }
  bool sendAll(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const int64_t n = pal::net::send(socket_, bytes.data() + sent, bytes.size() - sent);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
  // Bytes read, 0 at the end of the stream, -1 on failure or when nothing came within the wait.
  int64_t receive(void* buffer, size_t count) {
    if (!readableWithin(socket_, kWaitMs)) return -1;
    return pal::net::receive(socket_, buffer, count);
  }
  void close() {
    if (valid()) pal::net::closeSocket(socket_);
    socket_ = pal::net::kInvalidSocket;
  }

 private:
  int32_t socket_;
};

// Serves one request and answers, as text/plain, what it read: method, then path and each header
// as the hex of their bytes (Python reads them as Latin-1), then the body in hex. Its port goes to the file named by its argument.
const char* kServer = R"PY(
import http.server, os, sys
class H(http.server.BaseHTTPRequestHandler):
    def answer(self):
        n = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(n)
        lines = ["method=" + self.command, "path=" + self.path.encode("latin-1").hex()]
        for k, v in self.headers.items():
            lines.append("header=" + (k + ": " + v).encode("latin-1").hex())
        lines.append("body=" + body.hex())
        out = ("\n".join(lines) + "\n").encode()
        self.send_response(201, "Made It")
        self.send_header("Content-Type", "text/plain")
        self.send_header("X-Folded", "one")
        self.send_header("Content-Length", str(len(out)))
        self.end_headers()
        self.wfile.write(out)
    do_GET = answer
    do_POST = answer
    def log_message(self, *a):
        pass
s = http.server.HTTPServer(("127.0.0.1", 0), H)
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write(str(s.server_address[1]))
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
s.timeout = 20
s.handle_request()
)PY";

// Sends one request with http.client and prints what it read of the answer.
const char* kClient = R"PY(
import http.client, sys
c = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]), timeout=20)
c.request("PUT", "/up/load?x=1", body=b"\x00\x01payload", headers={"X-Tag": "t\u00e4g", "Accept": "a/b"})
r = c.getresponse()
print("status=%d reason=%s" % (r.status, r.reason))
print("reply=" + r.getheader("X-Reply").encode("latin-1").hex())
print("length=" + r.getheader("Content-Length"))
print("body=" + r.read().hex())
)PY";

std::string hexOf(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Reads until the head is complete and the body has its Content-Length (or the peer ends).
std::string receiveMessage(Stream& socket) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const size_t head = bytes.find("\r\n\r\n");
    if (head != std::string::npos) {
      JHttpResponse probe;  // only its header list and Content-Length reader
      std::vector<ZTString> lines;
      size_t bodyStart = 0;
      httpSplitHead(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), lines, bodyStart);
      for (size_t i = 1; i < lines.size(); ++i) probe.parseHeaderLine(lines[i]);
      probe.parseHeaderLine(ZTString());
      int32_t length = 0;
      if (!probe.getContentLength(length).isError() && bytes.size() >= bodyStart + static_cast<size_t>(length)) {
        return bytes;
      }
    }
    const int64_t n = socket.receive(buffer, sizeof buffer);
    if (n <= 0) return bytes;
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

TEST(HttpPython, PythonsServerReadsOurRequestAndWeReadItsAnswer) {
  tvqtest::TempFolder folder;
  const std::string portFile = folder.file("port");
  std::string serverOut;
  bool serverRan = false;
  std::thread server([&] { serverRan = tvqtest::python(kServer, {portFile}, serverOut); });
  int32_t port = 0;
  const bool listening = tvqtest::eventually([&] {
    std::ifstream in(portFile);
    return static_cast<bool>(in >> port);
  });
  if (!listening) {
    server.join();
    GTEST_SKIP() << "python3 is not available";
  }

  JHttpRequest request;
  ASSERT_FALSE(request.setPath(u"/caf\u00e9/wpad.dat?a=1").isError());
  ASSERT_FALSE(request.headers().add(u"Host", u"127.0.0.1").isError());
  ASSERT_FALSE(request.headers().add(u"X-Name", u"\u00fcber").isError());
  const uint8_t body[5] = {'h', 0, 'l', 0xFF, 'o'};
  request.setBody(body, sizeof body);
  const std::string bytes = bytesOf(request);

  Stream socket = Stream::connectLoopback(static_cast<uint16_t>(port));
  ASSERT_TRUE(socket.valid()) << pal::net::lastError();
  ASSERT_TRUE(socket.sendAll(bytes)) << pal::net::lastError();
  const std::string answer = receiveMessage(socket);
  server.join();
  ASSERT_TRUE(serverRan);

  JHttpResponse response;
  std::string received;
  ASSERT_TRUE(parseResponse(answer, response, received)) << answer;
  EXPECT_EQ(response.status(), 201);
  EXPECT_EQ(text(response.reason()), "Made It");
  ZTString value;
  ASSERT_TRUE(response.headers().get(u"x-folded", value));
  EXPECT_EQ(text(value), "one");
  int32_t length = 0;
  ASSERT_EQ(response.getContentLength(length).getCode(), ZTError::eNoError);
  EXPECT_EQ(static_cast<size_t>(length), received.size());

  EXPECT_NE(received.find("method=POST\n"), std::string::npos) << "a GET with a body goes out as a POST";
  EXPECT_NE(received.find("path=" + hexOf("/caf\xc3\xa9/wpad.dat?a=1") + "\n"), std::string::npos) << received;
  EXPECT_NE(received.find("header=" + hexOf("X-Name: \xc3\xbc" "ber") + "\n"), std::string::npos) << received;
  EXPECT_NE(received.find("header=" + hexOf("Content-Length: 5") + "\n"), std::string::npos) << received;
  EXPECT_NE(received.find("body=" + hexOf(std::string(reinterpret_cast<const char*>(body), 5)) + "\n"),
            std::string::npos)
      << received;
}

TEST(HttpPython, PythonsClientReadsOurAnswerAndWeReadItsRequest) {
  Stream listener(pal::net::listenTcp(loopback(), 0, 4));
  uint32_t address = 0;
  uint16_t port = 0;
  ASSERT_TRUE(listener.valid() && pal::net::localName(listener.socket(), address, port)) << pal::net::lastError();
  std::string clientOut;
  bool clientRan = false;
  std::thread client([&] { clientRan = tvqtest::python(kClient, {std::to_string(port)}, clientOut); });

  Stream socket(readableWithin(listener.socket(), kWaitMs) ? pal::net::accept(listener.socket())
                                                           : pal::net::kInvalidSocket);
  if (!socket.valid()) {
    client.join();
    GTEST_SKIP() << "python3 is not available";
  }
  const std::string bytes = receiveMessage(socket);
  JHttpRequest request;
  std::string body;
  const bool parsed = parseRequest(bytes, request, body);

  JHttpResponse response;
  response.setStatus(202, u"HTTP/1.1", u"Taken In");
  ASSERT_FALSE(response.headers().add(u"X-Reply", u"r\u00e9ponse").isError());
  ASSERT_FALSE(response.headers().add(u"Connection", u"close").isError());
  response.setBody(std::make_shared<ZTMemBlock>("\x00ok", 3));
  const std::string answer = bytesOf(response);
  ASSERT_TRUE(socket.sendAll(answer)) << pal::net::lastError();
  socket.close();
  client.join();

  ASSERT_TRUE(parsed) << bytes;
  EXPECT_EQ(text(request.method()), "PUT");
  EXPECT_EQ(text(request.path()), "/up/load?x=1");
  EXPECT_EQ(text(request.version()), "HTTP/1.1");
  ZTString value;
  ASSERT_TRUE(request.headers().get(u"accept", value));
  EXPECT_EQ(text(value), "a/b");
  ASSERT_TRUE(request.headers().get(u"Host", value));
  EXPECT_EQ(text(value), "127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(body, std::string("\x00\x01payload", 9));

  ASSERT_TRUE(clientRan);
  // http.client reads header bytes as Latin-1; the hex shows the UTF-8 bytes we wrote.
  EXPECT_EQ(clientOut, "status=202 reason=Taken In\nreply=" + hexOf("r\xc3\xa9ponse") + "\nlength=3\nbody=006f6b\n");
}

}  // namespace

/*
 * Checks the HTTP message types in memory, without a socket. Requests and responses are built,
 * written with bytesOf() and compared with exact bytes, or parsed back with parseRequest() and
 * parseResponse(), which holds writer and parser to one format. Other cases feed single lines or
 * URLs to the parsers and look at result codes, and the last one checks the rule for growing a
 * buffer. A refused path or status line must leave its object as it was, while a refused address
 * comes out empty.
 */
#include <gtest/gtest.h>

#include "net/http/JHttpAddress.h"
#include "net/tests/NetTestSupport.h"
#include "net/tests/http/HttpTestSupport.h"

namespace {

using namespace nettest;

TEST(HttpRequest, AGetWithABodyGoesOutAsAPostWithItsLength) {
  JHttpRequest request;
  ASSERT_FALSE(request.setPath(u"/wpad.dat").isError());
  ASSERT_FALSE(request.headers().add(u"Host", u"proxy.example").isError());
  ASSERT_FALSE(request.headers().add(u"content-length", u"99").isError());
  const uint8_t body[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  request.setBody(body, sizeof body);
  // The writer puts the real length, 10, in place of the caller's 99, but keeps the header's
  // position and spelling.
  EXPECT_EQ(bytesOf(request), "POST /wpad.dat HTTP/1.1\r\nHost: proxy.example\r\ncontent-length: 10\r\n\r\n0123456789");

  JHttpRequest bare;
  ASSERT_FALSE(bare.headers().add(u"Content-Length", u"5").isError());
  ASSERT_FALSE(bare.headers().add(u"Accept", u"*/*").isError());
  ASSERT_FALSE(bare.headers().add(u"CONTENT-LENGTH", u"6").isError());
  // Without a body the method stays GET, the path defaults to "/", and both Content-Length headers
  // are dropped whatever their case.
  EXPECT_EQ(bytesOf(bare), "GET / HTTP/1.1\r\nAccept: */*\r\n\r\n");
}

TEST(HttpRequest, CallersCannotSmuggleLineBreaksIntoTheRequestLineOrHeaders) {
  JHttpRequest request;
  // A line break inside a text would end its line early and turn the rest into headers or a second
  // request, so each setter has to refuse it on its own.
  EXPECT_EQ(request.setPath(u"/a HTTP/1.1\r\nX-Injected: 1\r\n\r\nGET /b").getCode(), ZTError::eBadParameter);
  EXPECT_EQ(request.setMethod(u"GET\n").getCode(), ZTError::eBadParameter);
  EXPECT_EQ(request.setVersion(u"HTTP/1.1\r").getCode(), ZTError::eBadParameter);
  EXPECT_EQ(request.headers().add(u"X-A", u"v\r\nX-B: w").getCode(), ZTError::eBadParameter);
  EXPECT_EQ(request.headers().set(u"X-A\n", u"v").getCode(), ZTError::eBadParameter);
  // A colon in the name would move the border between name and value: the line would be read as a
  // Host header with the value "evil: v".
  EXPECT_EQ(request.headers().add(u"Host: evil", u"v").getCode(), ZTError::eBadParameter);
  EXPECT_EQ(request.headers().add(u"", u"v").getCode(), ZTError::eBadParameter);
  EXPECT_TRUE(request.headers().pairs().empty());
  EXPECT_EQ(text(request.path()), "/") << "a refused text changes nothing";
}

TEST(HttpRequest, AReceivedRequestParsesBackToWhatWasWritten) {
  JHttpRequest request;
  ASSERT_FALSE(request.setMethod(u"POST").isError());
  ASSERT_FALSE(request.setPath(u"/caf\u00e9?q=1").isError());
  ASSERT_FALSE(request.headers().add(u"X-Name", u"\u00fcber").isError());
  const uint8_t body[3] = {0, 1, 2};
  request.setBody(body, 3);
  const std::string bytes = bytesOf(request);

  JHttpRequest back;
  std::string receivedBody;
  ASSERT_TRUE(parseRequest(bytes, back, receivedBody));
  EXPECT_EQ(text(back.method()), "POST");
  EXPECT_TRUE(back.path() == ZTString(u"/caf\u00e9?q=1"));
  ZTString value;
  ASSERT_TRUE(back.headers().get(u"x-name", value));
  EXPECT_TRUE(value == ZTString(u"\u00fcber"));
  // The test never added this header; the writer made it from the three bytes of body.
  ASSERT_TRUE(back.headers().get(u"Content-Length", value));
  EXPECT_EQ(text(value), "3");
  // The explicit count is needed because the body starts with a zero byte, where a plain C string
  // would already end.
  EXPECT_EQ(receivedBody, std::string("\0\1\2", 3));
}

TEST(HttpHeaders, SetKeepsTheFirstPairOfTheNameAndDropsTheRest) {
  JHttpHeaders headers;
  headers.add(u"Accept", u"a");
  headers.add(u"Host", u"h");
  headers.add(u"ACCEPT", u"b");
  ASSERT_FALSE(headers.set(u"accept", u"c").isError());
  ASSERT_EQ(headers.pairs().size(), 2u);
  // The first pair keeps its place and its spelling "Accept" and takes the new value, while the
  // later "ACCEPT" is removed, so three pairs become two.
  EXPECT_EQ(text(headers.pairs()[0].first), "Accept");
  EXPECT_EQ(text(headers.pairs()[0].second), "c");
  std::vector<ZTString> all;
  headers.add(u"Via", u"1");
  headers.add(u"via", u"2");
  ASSERT_TRUE(headers.getAll(u"VIA", all));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(text(all[1]), "2");
  headers.remove(u"Via");
  EXPECT_FALSE(headers.getAll(u"via", all));
  // Starts non-empty to show that a failed get() clears it. "Acc" is the beginning of "Accept", so
  // a comparison by prefix would wrongly find a value.
  ZTString value = u"x";
  EXPECT_FALSE(headers.get(u"Acc", value)) << "names compare over their whole length";
  EXPECT_TRUE(value.empty());
}

TEST(HttpResponse, HeaderLinesFoldEndAndRefuseWhatHasNoName) {
  JHttpResponse response;
  ASSERT_TRUE(response.parseStatusLine(u"HTTP/1.1 407 Proxy Authentication Required"));
  EXPECT_EQ(response.status(), 407);
  EXPECT_EQ(text(response.reason()), "Proxy Authentication Required");
  // A line that starts with white space continues the header before it. Here there is none yet, so
  // it is refused; the same kind of line is accepted once a header has been read.
  EXPECT_EQ(response.parseHeaderLine(u"\tfolded").getCode(), ZTError::eBadFormat);
  EXPECT_EQ(response.parseHeaderLine(u"Proxy-Authenticate:\t Basic realm=\"x\"").getCode(), ZTError::eNoError);
  EXPECT_EQ(response.parseHeaderLine(u"\tcontinued").getCode(), ZTError::eNoError);
  EXPECT_EQ(response.parseHeaderLine(u": no name").getCode(), ZTError::eBadFormat);
  EXPECT_EQ(response.parseHeaderLine(u"Empty:").getCode(), ZTError::eNoError);
  // The empty line ends the head and is reported as eEnd, which is neither success nor a format
  // error.
  EXPECT_EQ(response.parseHeaderLine(u"").getCode(), ZTError::eEnd);
  ZTString value;
  ASSERT_TRUE(response.headers().get(u"proxy-authenticate", value));
  // White space after the colon is dropped, but a continuation is kept as received, with its line
  // break and tab.
  EXPECT_EQ(text(value), "Basic realm=\"x\"\r\n\tcontinued");
  ASSERT_TRUE(response.headers().get(u"Empty", value));
  EXPECT_TRUE(value.empty());
}

TEST(HttpResponse, StatusLinesNeedAVersionAndANumericCode) {
  JHttpResponse response;
  // The reason may be missing altogether; the version and a numeric code may not.
  ASSERT_TRUE(response.parseStatusLine(u"HTTP/1.0 200"));
  EXPECT_TRUE(response.reason().empty());
  EXPECT_FALSE(response.parseStatusLine(u"HTTP/1.1 abc OK"));
  EXPECT_FALSE(response.parseStatusLine(u"HTTP/1.1"));
  EXPECT_EQ(response.status(), 200) << "a refused line leaves the response as it was";
  EXPECT_EQ(text(response.version()), "HTTP/1.0");
}

TEST(HttpResponse, ContentLengthIsMissingMalformedNegativeOrANumber) {
  struct Case {
    const char16_t* line;
    ZTResultCode code;
    int32_t length;
  };
  // A null line stands for a response without the header. Reading stops after the digits, so "42
  // bytes" gives 42; "many" has no digits and -1 is below zero, so both are format errors.
  const Case cases[] = {{nullptr, ZTError::eNotFound, 0},
                        {u"Content-Length: -1", ZTError::eBadFormat, 0},
                        {u"Content-Length: many", ZTError::eBadFormat, 0},
                        {u"content-length:  42 bytes", ZTError::eNoError, 42}};
  for (const Case& c : cases) {
    JHttpResponse response;
    if (c.line) {
      ASSERT_FALSE(response.parseHeaderLine(c.line).isError());
    }
    // Closes the head as a real response would; the eEnd it returns is of no interest here.
    response.parseHeaderLine(u"");
    int32_t length = 0;
    EXPECT_EQ(response.getContentLength(length).getCode(), c.code) << (c.line ? zttest::narrow(c.line) : "none");
    EXPECT_EQ(length, c.length);
  }
}

TEST(HttpResponse, AWrittenResponseParsesBackWhole) {
  JHttpResponse response;
  response.setStatus(200, u"HTTP/1.1", u"OK");
  ASSERT_FALSE(response.headers().add(u"Content-Type", u"text/plain; charset=utf-8").isError());
  // The size is passed because of the zero byte inside: counting up to it would give 4 and lose
  // the last two bytes.
  response.setBody(std::make_shared<ZTMemBlock>("body\0!", 6));
  const std::string bytes = bytesOf(response);
  JHttpResponse back;
  std::string body;
  ASSERT_TRUE(parseResponse(bytes, back, body));
  EXPECT_EQ(back.status(), 200);
  EXPECT_EQ(text(back.reason()), "OK");
  int32_t length = 0;
  ASSERT_EQ(back.getContentLength(length).getCode(), ZTError::eNoError);
  EXPECT_EQ(length, 6);
  EXPECT_EQ(body, std::string("body\0!", 6));

  JHttpResponse split;
  split.setStatus(200, u"HTTP/1.1", u"OK\r\nSet-Cookie: x");
  ZTResult r;
  // The line break in the reason is looked for when the response is written, and the error comes
  // back through r.
  bytesOf(split, &r);
  EXPECT_EQ(r.getCode(), ZTError::eBadParameter);
}

TEST(HttpAddress, UrlsNeedAPortBelow65535AndDefaultTo80) {
  struct Case {
    const char16_t* url;
    bool valid;
    const char* full;
  };
  // Ports 1 to 65534 pass, so 0 and 65535 are the refused neighbours. The scheme may be missing or
  // in capitals, a missing port becomes 80 and a missing path "/", the host keeps its case and may
  // even be empty, and a quote after the port is skipped.
  const Case cases[] = {{u"http://proxy.example:65534/wpad.dat", true, "http://proxy.example:65534/wpad.dat"},
                        {u"http://proxy.example:65535/wpad.dat", false, ""},
                        {u"http://proxy.example:0/", false, ""},
                        {u"HTTP://Proxy.example/a/b", true, "http://Proxy.example:80/a/b"},
                        {u"proxy.example:8080", true, "http://proxy.example:8080/"},
                        {u"http://:81/x", true, "http://:81/x"},
                        {u"h:3128\"/p", true, "http://h:3128/p"}};
  for (const Case& c : cases) {
    JHttpAddress address;
    EXPECT_EQ(address.parseUrl(c.url), c.valid) << zttest::narrow(c.url);
    EXPECT_EQ(text(address.fullAddress()), c.full) << zttest::narrow(c.url);
  }
  JHttpAddress address;
  ASSERT_TRUE(address.parseUrl(u"http://h/dir/file"));
  EXPECT_EQ(text(address.pathWithSlash()), "/dir/file");
  EXPECT_EQ(text(address.hostAndPort()), "h:80");
  // Spaces around host and port are trimmed. Unlike parseUrl(), this call has no default port, so
  // "h" alone is refused below.
  EXPECT_TRUE(address.parseHostAndPort(u" h : 8080 "));
  EXPECT_EQ(text(address.hostAndPort()), "h:8080");
  EXPECT_FALSE(address.parseHostAndPort(u"h:65535"));
  EXPECT_FALSE(address.parseHostAndPort(u"h"));
  // The earlier "h:8080" is gone: a failed parse empties the address and does not keep the last
  // good one.
  EXPECT_TRUE(address.hostAndPort().empty());
}

TEST(HttpBuffer, GrowthDoublesWithinItsLimits) {
  // The result is the number of bytes to add for a given size and amount in use. Doubling 1,000
  // would give 2,000, but the total is raised to at least 4,096, so 3,096 are added.
  EXPECT_EQ(1000 + httpBufferGrowth(1000, 900), 4096u);
  // Doubling would add 100,000, but one step adds at most 65,536.
  EXPECT_EQ(httpBufferGrowth(100000, 99000), 65536u);
  // Only 8,576 bytes are left up to the ceiling of 1,048,576, so the step is cut to that. At the
  // ceiling the answer is 0 even when the buffer is full, so a caller must take 0 with no room
  // left as the end.
  EXPECT_EQ(1040000 + httpBufferGrowth(1040000, 1039000), 1048576u);
  EXPECT_EQ(httpBufferGrowth(1048576, 1048576), 0u);
  // Half of the buffer is still free, so there is no need to grow yet.
  EXPECT_EQ(httpBufferGrowth(10000, 5000), 0u);
}

}  // namespace

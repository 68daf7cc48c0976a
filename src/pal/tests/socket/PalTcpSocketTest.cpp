#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "pal/socket/PalTcpSocket.h"

namespace {

TEST(PalTcpSocket, BytesCrossALoopbackConnectionAndTheEndOfStreamArrives) {
  pal::TcpListener listener;
  int error = 0;
  ASSERT_TRUE(listener.listenLoopback(error)) << error;
  ASSERT_NE(listener.port(), 0);
  pal::TcpSocket client = pal::TcpSocket::connect(pal::loopbackAddress(), listener.port(), 5000, error);
  ASSERT_TRUE(client.valid()) << error;
  pal::TcpSocket server = listener.accept(5000, error);
  ASSERT_TRUE(server.valid()) << error;

  const std::string sent(100000, 'q');
  std::thread writer([&] {
    int e = 0;
    EXPECT_TRUE(client.sendAll(sent.data(), sent.size(), e));
    client.shutdownSend();
  });
  std::string got;
  char buffer[4096];
  for (;;) {
    const int64_t n = server.receive(buffer, sizeof buffer, 5000, error);
    ASSERT_GE(n, 0) << error;
    if (n == 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  writer.join();
  EXPECT_EQ(got, sent);
}

TEST(PalTcpSocket, NothingToReadOrAcceptEndsWithATimeout) {
  pal::TcpListener listener;
  int error = 0;
  ASSERT_TRUE(listener.listenLoopback(error));
  EXPECT_FALSE(listener.accept(20, error).valid());
  EXPECT_EQ(error, ETIMEDOUT);
  pal::TcpSocket client = pal::TcpSocket::connect(pal::loopbackAddress(), listener.port(), 5000, error);
  pal::TcpSocket server = listener.accept(5000, error);
  char byte = 0;
  EXPECT_EQ(server.receive(&byte, 1, 20, error), -1);
  EXPECT_EQ(error, ETIMEDOUT);
}

TEST(PalTcpSocket, AClosedPortRefusesTheConnection) {
  uint16_t port = 0;
  {
    pal::TcpListener listener;
    int error = 0;
    ASSERT_TRUE(listener.listenLoopback(error));
    port = listener.port();
  }
  int error = 0;
  EXPECT_FALSE(pal::TcpSocket::connect(pal::loopbackAddress(), port, 5000, error).valid());
  EXPECT_EQ(error, ECONNREFUSED);
}

}  // namespace

// The fixture of the object-call tests: a temporary system root, child processes serving test
// peers, and raw clients that write frames a real peer never would.
#pragma once

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pal/objcall/PalComApartment.h"
#include "pal/objcall/PalObjectCall.h"
#include "pal/base/PalGuid.h"
#include "pal/objcall/PalObjectCallFrame.h"
#include "pal/tests/objcall/PalObjectCallTestPeer.h"
#include "testsupport/TvqSysRoot.h"
#include "pal/tests/PalTestSupport.h"

namespace pal::objcalltest {

using testing::ITestPeer;
using testing::TestPeer;

// A uid no other test of this process runs a child as.
inline uint32_t freshUid() {
  static uint32_t next = 65534;
  return next--;
}

inline std::string narrowClsid(const GUID& id) {
  const std::u16string t = stringFromClsid(id);
  return std::string(t.begin(), t.end());
}

inline GUID newClsid() {
  GUID g{};
  EXPECT_EQ(createGuid(g), 0u);
  return g;
}

struct BstrOwner {
  BSTR s = nullptr;
  ~BstrOwner() { sysFreeString(s); }
};

// A test peer served by a child process, reached through its class object.
struct PeerProcess {
  tvqtest::Child child;
  GUID clsid{};
  ITestPeer* peer = nullptr;

  void kill() {
    if (child.pid > 0) ::kill(child.pid, SIGKILL);
  }
  ~PeerProcess() {
    if (peer) peer->Release();
    if (child.stdinWrite >= 0) ::close(child.stdinWrite);
    if (child.pid > 0) tvqtest::reapChild(child.pid);
  }
};

class ObjectCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Children of other uids must pass through the root to their own folders.
    ::chmod(root_.path().c_str(), 0755);
    ASSERT_FALSE(hrFailed(coInitializeEx(true)));
    ASSERT_EQ(startObjectCalls(), hr::S_OK_);
    TestPeer::destroyed() = 0;
  }
  void TearDown() override {
    peers_.clear();
    stopObjectCalls();
    coUninitialize();
  }

  // Starts a child serving a peer (as `uid` when given) in the child's `mode` of serving; with
  // `reach`, waits for its class object.
  PeerProcess& spawnPeer(const std::string& uid = "", bool reach = true, const char* mode = "serve") {
    auto& p = *peers_.emplace_back(std::make_unique<PeerProcess>());
    p.clsid = newClsid();
    std::vector<std::string> args{mode, narrowClsid(p.clsid)};
    if (!uid.empty()) {
      EXPECT_EQ(prepareObjectCallFolder(static_cast<uint32_t>(std::stoul(uid))), hr::S_OK_);
      args.push_back(uid);
    }
    p.child = tvqtest::spawnProgram(TVQ_PAL_OBJCALL_CHILD, args, {}, true);
    EXPECT_GT(p.child.pid, 0);
    if (reach) {
      HRESULT h = hr::S_OK_;
      EXPECT_TRUE(tvqtest::eventually([&] {
        h = coGetClassObject(p.clsid, testing::ITestPeer::kIid, reinterpret_cast<void**>(&p.peer));
        return h != hr::REGDB_E_CLASSNOTREG_;
      }));
      EXPECT_EQ(h, hr::S_OK_);
    }
    return p;
  }

  // Where this process's endpoint listens.
  std::string socketPath() const {
    return root_.path() + "/run/tvq/objcall/" + std::to_string(::geteuid()) + "/" + std::to_string(::getpid()) + ".sock";
  }

  tvqtest::SysRoot root_;
  std::vector<std::unique_ptr<PeerProcess>> peers_;
};

inline std::vector<uint8_t> frame(objcall::FrameType type, const objcall::PayloadWriter& w, uint64_t callId = 1) {
  uint8_t header[objcall::kFrameHeaderBytes];
  objcall::encodeHeader(objcall::FrameHeader{type, 0, w.size(), callId}, header);
  std::vector<uint8_t> out;
  for (const objcall::FramePiece& v : w.pieces(header)) {
    const auto* p = static_cast<const uint8_t*>(v.data);
    out.insert(out.end(), p, p + v.length);
  }
  return out;
}

// A value with any kind and length field, to build what a writer never would.
inline void rawValue(std::vector<uint8_t>& out, uint8_t kind, uint32_t length, size_t actual) {
  out.push_back(kind);
  const auto* l = reinterpret_cast<const uint8_t*>(&length);
  out.insert(out.end(), l, l + 4);
  out.insert(out.end(), actual, 0x41);
}

// Frames over a descriptor someone else made and closes.
class RawClientOnFd {
 public:
  explicit RawClientOnFd(int fd) : fd_(fd) {}
  bool send(const std::vector<uint8_t>& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // The next frame; nullopt when the connection ended or the bytes were no frame.
  std::optional<objcall::Frame> frame() {
    objcall::Frame f;
    for (;;) {
      const objcall::FrameAssembler::Status s = assembler_.next(f);
      if (s == objcall::FrameAssembler::Status::Frame) return f;
      if (s == objcall::FrameAssembler::Status::Malformed) return std::nullopt;
      const auto [at, room] = assembler_.space();
      const ssize_t r = ::recv(fd_, at, room, 0);
      if (r <= 0) return std::nullopt;
      assembler_.received(static_cast<size_t>(r));
    }
  }
  // The next frame's HRESULT; nullopt when the connection ended.
  std::optional<int32_t> answer() {
    std::optional<objcall::Frame> f = frame();
    int32_t v = 0;
    if (!f) return std::nullopt;
    objcall::PayloadReader r = f->payload.reader();
    if (!r.i32(v)) return std::nullopt;
    return v;
  }
  int fd() const { return fd_; }

 protected:
  int fd_;

 private:
  objcall::FrameAssembler assembler_;
};

// A connection of its own to the socket at `path`, closed with the client.
class RawClient : public RawClientOnFd {
 public:
  explicit RawClient(const std::string& path) : RawClientOnFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    timeval limit{tvqtest::kLongMs / 1000, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  bool connected() const { return connected_; }

 private:
  bool connected_ = false;
};

}  // namespace pal::objcalltest

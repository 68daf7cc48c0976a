#include "crypto/srp/ZTSrpDispatcher.h"

#include <new>

#include "runtime/containers/ZTContainer.h"

namespace {
constexpr int32_t kDone = 12;
constexpr int32_t kFailed = 13;
}  // namespace

ZTResult ZTSrpDispatcher::create(const std::shared_ptr<ZTSrpProto>& protocol, bool saltFirst, bool isClient,
                                 std::shared_ptr<ZTSrpDispatcher>& out) {
  std::shared_ptr<ZTSrpDispatcher> made(new (std::nothrow) ZTSrpDispatcher(protocol, saltFirst, isClient));
  if (!made) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  out = std::move(made);
  return ZTError::eNoError;
}

ZTSrpDispatcher::ZTSrpDispatcher(std::shared_ptr<ZTSrpProto> protocol, bool saltFirst, bool isClient)
    : state_(0), protocol_(std::move(protocol)), saltFirst_(saltFirst), isClient_(isClient) {}

ZTSrpDispatcher::~ZTSrpDispatcher() = default;

ZTResult ZTSrpDispatcher::process(const ZTContainer& in, ZTContainer& out) {
  // The client sends its public value with its identity unless the salt goes first.
  const bool clientInOne = isClient_ && !saltFirst_;
  for (;;) {
    ZTResult r = ZTError::eNoError;
    int32_t next = state_;
    bool pause = false;
    switch (state_) {
      case 0:
        r = protocol_->begin(in);
        next = 1;
        break;
      case 1:
        r = protocol_->generateEphemeralValue();
        next = 2;
        break;
      case 2:
        r = protocol_->computePublicValue();
        next = 3;
        break;
      case 3:
        r = protocol_->writeHello(in, out);
        next = clientInOne ? 4 : 6;
        pause = saltFirst_;
        break;
      case 4:
        r = protocol_->writePublicValue(in, out);
        next = clientInOne ? 6 : 5;
        pause = true;
        break;
      case 5:
        r = protocol_->computeU(in);
        next = 7;
        break;
      case 6:
        r = protocol_->readPeerValue(in);
        next = clientInOne ? 5 : 4;
        break;
      case 7:
        r = protocol_->computeS();
        next = 8;
        break;
      case 8:
        r = protocol_->computeM1();
        next = 9;
        break;
      case 9:
        r = protocol_->computeM2();
        next = isClient_ ? 10 : 11;
        break;
      case 10:
        r = protocol_->writeProof(out);
        next = isClient_ ? 11 : kDone;
        pause = isClient_;
        break;
      case 11:
        // The server checks the client's proof before it writes its own.
        r = protocol_->readProof(in);
        next = isClient_ ? kDone : 10;
        break;
      case kDone:
        return ZTError::eNoError;
      case kFailed:
        return ztErrorAt(ZTSecurityError::eAuthFailed, ZT_HERE);
      default:
        return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
    }
    if (r.isError()) {
      state_ = kFailed;
      return ztResultAt(r, ZT_HERE);
    }
    state_ = next;
    if (pause) return ZTStatus::eNeedData;
  }
}

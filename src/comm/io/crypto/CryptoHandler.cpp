/*
 * Moves packets between the stack below and the layers above through one CryptoHandle, with state_
 * deciding what push and pull may do. push feeds received blocks to the handshake or to decryption
 * and hands the gathered plaintext up in one call. pull encrypts what the layers above offer.
 * Output that arises outside pull, such as handshake messages and the close message, waits in
 * pending_, and the owner is notified to fetch it.
 */
#include "comm/io/crypto/CryptoHandler.h"

#include "comm/logging/CommLog.h"

namespace comm::io::crypto {

using comm::stack::PacketList;
using logging::logResult;
namespace ev = comm::stack::EventType;

namespace {

// A block's size is what was written into it, so the sizes named for buffers are no more than
// expectations: every writer here grows its block as it goes.
std::shared_ptr<ZTMemBlock> newBlock() { return std::make_shared<ZTMemBlock>(); }

}  // namespace

CryptoHandler::CryptoHandler(const SSLBuilderInput& input, std::shared_ptr<CryptoHandle> handle,
                             std::shared_ptr<IPostHandshakeProvider> provider, AdjustedTime* clock)
    : AbstractHandler(kTimeoutSeconds, clock),
      config_(input.config),
      stats_(input.stats),
      recordFlag_(input.recordFlag),
      handle_(std::move(handle)),
      provider_(std::move(provider)) {}

// A handler destroyed in mid-handshake still counts itself out of "ongoing" this way; otherwise
// SSLBuilder's threshold would go on counting it.
CryptoHandler::~CryptoHandler() { close(); }

bool CryptoHandler::isFinished() const {
  // Closing keeps pending_, so a closed handler is unfinished until pull has fetched its last
  // output.
  return (state_ == HandshakeState::eShuttingDown || state_ == HandshakeState::eClosed) && isDrained();
}

ZTResult CryptoHandler::init() {
  if (!handle_ || !config_ || !stats_) return ZTError::ePreconditionFailed;
  ZTResult result = AbstractHandler::init();
  if (result.isError()) return result;
  // Counted before the first handshake step, so that a step which fails or completes inside init
  // finds counted_ set and takes the handler out again.
  ++stats_->ongoing;
  counted_ = true;
  // A handle already in its handshake waits for the peer's data. Otherwise one step runs without
  // input, and eIncomplete is then the normal answer, as the peer has not replied yet.
  if (handle_->state() != HandleState::eHandshake) {
    PacketList decrypted;
    result = handshakeStep(nullptr, decrypted);
    if (result.isError() && result.getCode() != ZTError::eIncomplete) {
      logResult(result, ZTLogLevel::eError, logPrefix(), u"init: failed to initiate handshake");
      return result;
    }
  }
  ++stats_->connections;
  return ZTError::eNoError;
}

// Counts the handler out of "ongoing" and stops the handshake's time-out, whichever way it leaves
// the handshake.
void CryptoHandler::leaveHandshake() {
  // Later calls end here once state_ has moved on, and counted_ keeps a handler that init never
  // counted from lowering the total.
  if (state_ != HandshakeState::eHandshaking) return;
  if (counted_ && stats_ && stats_->ongoing > 0) --stats_->ongoing;
  counted_ = false;
  startTimeout(0);
}

void CryptoHandler::fail() {
  // Closing comes first, so an owner that calls back while handling the error finds the handler in
  // eClosed, where push does nothing.
  close();
  comm::stack::raiseError(stackContext());
}

void CryptoHandler::addPending(const std::shared_ptr<ZTMemBlock>& block) {
  // A step may produce no output; then there is nothing to queue and no reason to wake the owner.
  if (block->size() == 0) return;
  comm::stack::appendPacket(block, pending_);
  comm::stack::notifyOwner(stackContext());
}

ZTResult CryptoHandler::handshakeStep(const ZTMemBlock* input, PacketList& decrypted) {
  auto output = newBlock();
  auto appData = newBlock();
  ZTMemBlock empty;
  ZTMemReader in(input ? input : &empty);
  ZTMemWriter out(output.get());
  ZTMemWriter app(appData.get());
  ZTResult result = handle_->handshake(in, out, app);
  // eIncomplete only means that more input is needed. For other errors the handler is closed and
  // the owner told before this returns, so push just logs the result.
  if (result.isError() && result.getCode() != ZTError::eIncomplete) {
    fail();
    return result;
  }
  // Queued for eIncomplete as well as for success: the peer needs this output to go on, and the
  // final message has to leave before application data.
  addPending(output);
  if (!result.isError()) result = finishHandshake(appData, decrypted);
  return result;
}

ZTResult CryptoHandler::finishHandshake(const std::shared_ptr<ZTMemBlock>& appData, PacketList& decrypted) {
  // Must come before state_ changes, because leaveHandshake does its work only while state_ is
  // still eHandshaking.
  leaveHandshake();
  state_ = HandshakeState::eEstablished;
  // Plaintext from above may have waited for the handshake: the owner pulls again.
  comm::stack::notifyOwner(stackContext());
  if (appData->size() == 0) return ZTError::eNoError;
  if (provider_ && device()) {
    std::shared_ptr<comm::stack::ILinkTarget> target;
    ZTResult result = provider_->create(target);
    if (result.isError()) return result;
    if (!target) return ZTError::eNullPointer;
    PacketList packets;
    result = comm::stack::appendPacket(appData, packets);
    // The provider's target takes this plaintext directly; decrypted stays as it was, so the
    // layers above do not receive it too.
    if (!result.isError()) target->push(packets);
    return result;
  }
  // Without a provider the data is the first the layers above receive.
  return comm::stack::appendPacket(appData, decrypted);
}

// Joins the packets' bytes, in order, into at most one block: packets of 10, 0 and 5 bytes give
// one block of 15. On failure blocks is left as it was.
ZTResult CryptoHandler::coalesce(const PacketList& packets, std::vector<std::shared_ptr<ZTMemBlock>>& blocks) const {
  auto block = newBlock();
  ZTMemWriter writer(block.get());
  for (const auto& packet : packets) {
    if (!packet) continue;
    ZTResult result = comm::stack::writePacketBytes(*packet, writer);
    if (result.isError()) {
      logResult(result, ZTLogLevel::eError, logPrefix(), u"_coalescePackets: failed to coalesce %d packets",
                static_cast<int32_t>(comm::stack::countPackets(packets)));
      return result;
    }
  }
  if (block->size() > 0) blocks.push_back(block);
  return ZTError::eNoError;
}

ZTResult CryptoHandler::prepare(const PacketList& packets, std::vector<std::shared_ptr<ZTMemBlock>>& blocks) const {
  size_t count = comm::stack::countPackets(packets);
  // Joining pays only from two packets on; with the flag set, a single packet still takes the loop
  // below. Both push and pull prepare their packets here.
  if (recordFlag_ != 0 && count >= 2) return coalesce(packets, blocks);
  for (const auto& packet : packets) {
    if (!packet) continue;
    std::shared_ptr<ZTMemBlock> block;
    const ZTResult result = comm::stack::packetBlock(*packet, block);
    if (result.isError()) return result;
    if (block && block->size() > 0) blocks.push_back(std::move(block));
  }
  return ZTError::eNoError;
}

// False when the handler closed.
bool CryptoHandler::decryptBlock(const ZTMemBlock& block, PacketList& decrypted) {
  auto plain = newBlock();
  ZTMemReader in(&block);
  ZTMemWriter out(plain.get());
  ZTResult result = handle_->decrypt(in, out);
  // Kept before the result is examined, because the same call may have decrypted good records
  // ahead of a close message or a failure.
  if (plain->size() > 0) comm::stack::appendPacket(plain, decrypted);
  if (!result.isError()) return true;
  if (result.getCode() == ZTError::eEnd) {
    close();  // the peer's close message: what came before it still goes up
    return false;
  }
  logResult(result, ZTLogLevel::eError, logPrefix(), u"push: error decrypting packets");
  fail();
  return false;
}

void CryptoHandler::push(PacketList& packets) {
  // Data arriving after a shutdown has begun is ignored, as the handle may already be closed.
  if (state_ == HandshakeState::eShuttingDown || state_ == HandshakeState::eClosed) return;
  std::vector<std::shared_ptr<ZTMemBlock>> blocks;
  if (prepare(packets, blocks).isError()) {
    logging::logLevel(ZTLogLevel::eError, logPrefix(), u"push: failed to prepare packets");
    return;
  }
  PacketList decrypted;
  for (const auto& block : blocks) {
    // state_ is read anew for each block, since a block can change it. If the second of three
    // blocks completes the handshake, the third is decrypted; if the second fails, state_ is
    // eClosed and the loop ends.
    if (state_ == HandshakeState::eHandshaking) {
      ZTResult result = handshakeStep(block.get(), decrypted);
      if (result.isError() && result.getCode() != ZTError::eIncomplete)
        logResult(result, ZTLogLevel::eError, logPrefix(), u"push: error processing handshake");
    } else if (state_ == HandshakeState::eEstablished) {
      if (!decryptBlock(*block, decrypted)) break;
    } else {
      break;
    }
  }
  // Also reached after a break, so plaintext gathered before a close or an error still goes up.
  if (comm::stack::countPackets(decrypted) == 0) return;
  ZTResult result = links().push(decrypted);
  if (result.isError()) logResult(result, ZTLogLevel::eError, logPrefix(), u"push: error pushing packets to top stack");
}

void CryptoHandler::pull(PacketList& packets) {
  // Pending output goes down alone, ahead of application records, which wait for the next pull.
  if (!pending_.empty()) {
    packets.insert(packets.end(), pending_.begin(), pending_.end());
    pending_.clear();
    return;
  }
  // Until the handshake is complete, plaintext stays with the layers above; finishHandshake
  // notifies the owner so that it is pulled then.
  if (state_ != HandshakeState::eEstablished) return;
  PacketList fresh;
  ZTResult result = links().pull(fresh);
  if (result.isError()) {
    logResult(result, ZTLogLevel::eError, logPrefix(), u"_pull: error pulling from top");
    return;
  }
  std::vector<std::shared_ptr<ZTMemBlock>> blocks;
  if (prepare(fresh, blocks).isError()) {
    logging::logLevel(ZTLogLevel::eError, logPrefix(), u"pull: failed to prepare packets");
    return;
  }
  for (const auto& block : blocks) {
    auto records = newBlock();
    ZTMemReader in(block.get());
    ZTMemWriter out(records.get());
    result = handle_->encrypt(in, out);
    if (result.isError()) {
      logResult(result, ZTLogLevel::eError, logPrefix(), u"pull: failed to encrypt outgoing data");
      // Records of earlier blocks are already in packets and stay there.
      fail();
      return;
    }
    comm::stack::appendPacket(records, packets);
  }
}

void CryptoHandler::handleInbound(const comm::stack::IStackEvent& event) {
  switch (event.type()) {
    case ev::eClose:
      close();
      return;
    // Attach and detach end here and are not passed to the base class.
    case ev::eAttach:
    case ev::eDetach:
      return;
    case ev::eLayerAdded: {
      const auto& layer = static_cast<const comm::stack::LayerAddedEvent&>(event).layer();
      // The new layer gets its own copy of the peer record, which it can keep after the handle is
      // gone.
      if (state_ == HandshakeState::eEstablished && layer && handle_)
        layer->handleInbound(
            comm::stack::PeerInfoEvent(handle_->isPeerVerified(), std::make_shared<PeerRecord>(handle_->peerRecord())));
      return;
    }
    case ev::eShutdown: {
      ZTResult result = shutdown();
      if (result.isError())
        logResult(result, ZTLogLevel::eError, logPrefix(), u"handleInbound: failed to initiate shutdown");
      return;
    }
    default:
      AbstractHandler::handleInbound(event);
  }
}

ZTResult CryptoHandler::shutdown() {
  if (state_ == HandshakeState::eShuttingDown || state_ == HandshakeState::eClosed) return ZTError::eNoError;
  leaveHandshake();
  // Set before the close message is attempted, so that push and the encryption in pull stop even
  // if writing it fails.
  state_ = HandshakeState::eShuttingDown;
  // A peer whose header gave a version, say 1, gets no close message; the handle then stays open
  // until close.
  if (!config_ || !config_->enableClose || !handle_ || handle_->peerRecord().version != 0) return ZTError::eNoError;
  auto output = newBlock();
  ZTMemWriter out(output.get());
  ZTResult result = handle_->shutdown(out);
  if (result.isError()) return result;
  addPending(output);
  return ZTError::eNoError;
}

void CryptoHandler::close() {
  if (state_ == HandshakeState::eClosed) return;
  leaveHandshake();
  // Sends no close message, unlike shutdown. handle_ itself remains set, so handle() still works
  // on a closed handler.
  if (handle_) handle_->close();
  state_ = HandshakeState::eClosed;
}

}  // namespace comm::io::crypto

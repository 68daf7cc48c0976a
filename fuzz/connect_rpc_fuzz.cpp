// Arbitrary bytes as what a session server sends first and as an rpc frame: the first byte picks
// the reader (multicast connect response of version 15 or 10, rpc connect response, rpc message)
// and the rest is read from a block of exactly that size. An rpc message that reads must write
// and read again.
#include <cstdint>
#include <memory>

#include "session/mcast/ConnectRequest.h"
#include "session/rpc/RpcMessage.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

void readMcast(const ZTMemBlock& block, uint16_t version) {
  comm::session::mcast::ConnectProperties request;
  request.version = version;
  ZTMemReader reader(&block);
  comm::session::mcast::ConnectResponse response = comm::session::mcast::ConnectResponse::seededFrom(request);
  comm::session::mcast::readConnectResponse(request, reader, response);
}

void readRpcConnect(const ZTMemBlock& block) {
  comm::session::rpc::ConnectProperties request;
  ZTMemReader reader(&block);
  comm::session::rpc::ConnectResponse response = comm::session::rpc::ConnectResponse::seededFrom(request);
  comm::session::rpc::readConnectResponse(request, reader, response);
}

void readMessage(const ZTMemBlock& block) {
  ZTMemReader reader(&block);
  std::shared_ptr<comm::session::rpc::RpcMessage> message;
  if (comm::session::rpc::readRpcMessage(reader, message).isError()) return;
  ZTContainer xml;
  message->getXmlBody(xml);
  ZTMemBlock binary;
  message->getBinaryPart(binary);
  ZTMemBlock again;
  ZTMemWriter writer(&again);
  if (message->serialize(writer).isError()) return;
  ZTMemReader back(&again);
  std::shared_ptr<comm::session::rpc::RpcMessage> second;
  check(!comm::session::rpc::readRpcMessage(back, second).isError());
  check(second->getType() == message->getType() && second->getId() == message->getId());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 1 << 16) return 0;
  ZTMemBlock block(data + 1, static_cast<uint32_t>(size - 1));
  switch (data[0] % 4) {
    case 0: readMcast(block, 15); break;
    case 1: readMcast(block, 10); break;
    case 2: readRpcConnect(block); break;
    default: readMessage(block); break;
  }
  return 0;
}

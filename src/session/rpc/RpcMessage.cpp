#include "session/rpc/RpcMessage.h"

#include <new>

#include "comm/mcapi/AdjustedTime.h"
#include "runtime/containers/ZTXMLArchive.h"
#include "session/rpc/RpcResultClass.h"

namespace comm::session::rpc {

namespace {
bool hasMember(const ZTContainer& c, const char16_t* name) { return c.isMember(name) == ZTStatus::eYes; }

#define RPC_TRY(expr)                   \
  do {                                  \
    ZTResult rpcStep = (expr);          \
    if (rpcStep.isError()) return rpcStep; \
  } while (0)

const char16_t* contentTypeText(RpcContentType type) {
  switch (type) {
    case RpcContentType::eBinary: return u"binary";
    case RpcContentType::eComposite: return u"composite";
    default: return u"xml";
  }
}

ZTResult writeRoute(const RpcSequence& sequence, ZTContainer& route) {
  RPC_TRY(route.setInt32(sequence.useEPSequence ? u"EPSequence" : u"messageId", sequence.id));
  RPC_TRY(route.setInt32(u"currentHop", sequence.route.currentHop));
  if (!sequence.route.hops.empty()) {
    std::vector<ZTContainer> hops;
    for (const RpcHop& hop : sequence.route.hops) {
      ZTContainer one;
      RPC_TRY(one.setInt32(u"senderId", hop.senderId));
      RPC_TRY(one.setString(u"routerId", hop.routerId));
      RPC_TRY(one.setInt64(u"credentials", hop.credentials));
      hops.push_back(std::move(one));
    }
    RPC_TRY(route.setContainerArray(u"hops", hops));
  }
  RPC_TRY(route.setInt32(u"timeout", sequence.timeout));
  if (!sequence.clientId.empty()) RPC_TRY(route.setString(u"EPRpcClientId", sequence.clientId));
  if (sequence.channel > 0) RPC_TRY(route.setInt32(u"channel", sequence.channel));
  return ZTError::eNoError;
}

ZTResult readRoute(const ZTContainer& route, RpcSequence& sequence) {
  if (hasMember(route, u"messageId")) {
    RPC_TRY(route.getInt32(u"messageId", sequence.id));
  } else {
    RPC_TRY(route.getInt32(u"EPSequence", sequence.id));
    sequence.useEPSequence = true;
  }
  if (hasMember(route, u"currentHop")) {
    RPC_TRY(route.getInt32(u"currentHop", sequence.route.currentHop));
    sequence.route.arrivalHop = sequence.route.currentHop;
  }
  if (hasMember(route, u"hops")) {
    std::vector<ZTContainer> hops;
    RPC_TRY(route.getContainerArray(u"hops", hops));
    if (hops.empty()) return ZTError::eBadStatus;
    sequence.route.hops.clear();
    for (const ZTContainer& one : hops) {
      RpcHop hop;
      RPC_TRY(one.getInt32(u"senderId", hop.senderId));
      RPC_TRY(one.getString(u"routerId", hop.routerId));
      RPC_TRY(one.getInt64(u"credentials", hop.credentials));
      sequence.route.hops.push_back(std::move(hop));
    }
  }
  if (hasMember(route, u"timeout")) RPC_TRY(route.getInt32(u"timeout", sequence.timeout));
  if (hasMember(route, u"EPRpcClientId")) RPC_TRY(route.getString(u"EPRpcClientId", sequence.clientId));
  if (hasMember(route, u"channel")) RPC_TRY(route.getInt32(u"channel", sequence.channel));
  return ZTError::eNoError;
}
}  // namespace

ZTResult RpcHeader::serialize(ZTContainer& out) const {
  const int32_t type = static_cast<int32_t>(content.contentType);
  if (type < 0 || type > 2) return ZTError::eBadStatus;
  RPC_TRY(out.setString(u"contentType", contentTypeText(content.contentType)));
  RPC_TRY(out.setInt32(u"xmlBodyLength", content.xmlBodyLength));
  if (!content.sourceAddress.empty()) RPC_TRY(out.setString(u"sourceAddress", content.sourceAddress));
  if (!content.sourceIP.empty()) RPC_TRY(out.setString(u"sourceIP", content.sourceIP));
  ZTContainer route;
  RPC_TRY(writeRoute(sequence, route));
  return out.setContainer(routeName(), route);
}

ZTResult RpcHeader::deserialize(const ZTContainer& in) {
  ZTString type;
  if (hasMember(in, u"contentType")) RPC_TRY(in.getString(u"contentType", type));
  content.contentType = type == u"composite" ? RpcContentType::eComposite
                        : type == u"binary"  ? RpcContentType::eBinary
                                             : RpcContentType::eXml;
  if (hasMember(in, u"xmlBodyLength"))
    RPC_TRY(in.getInt32(u"xmlBodyLength", content.xmlBodyLength));
  else if (content.contentType == RpcContentType::eComposite)
    return ZTError::eVerifyFailed;
  if (hasMember(in, u"sourceAddress")) RPC_TRY(in.getString(u"sourceAddress", content.sourceAddress));
  if (hasMember(in, u"sourceIP")) RPC_TRY(in.getString(u"sourceIP", content.sourceIP));
  ZTContainer route;
  RPC_TRY(in.getContainer(routeName(), route));
  return readRoute(route, sequence);
}

ZTResult RpcRequestHeader::serialize(ZTContainer& out) const {
  RPC_TRY(RpcHeader::serialize(out));
  if (service.empty()) return ZTError::eVerifyFailed;
  RPC_TRY(out.setString(u"service", service));
  return out.setString(u"procedure", procedure);
}

ZTResult RpcRequestHeader::deserialize(const ZTContainer& in) {
  RPC_TRY(RpcHeader::deserialize(in));
  RPC_TRY(in.getString(u"service", service));
  if (service.empty()) return ZTError::eVerifyFailed;
  return in.getString(u"procedure", procedure);
}

ZTResult RpcResponseHeader::serialize(ZTContainer& out) const {
  RPC_TRY(RpcHeader::serialize(out));
  RPC_TRY(out.setResult(u"rpcError", rpcError));
  if (rpcResult.getCode() != ZTError::eNotInitialized) RPC_TRY(out.setResult(u"rpcResult", rpcResult));
  return ZTError::eNoError;
}

ZTResult RpcResponseHeader::deserialize(const ZTContainer& in) {
  RPC_TRY(RpcHeader::deserialize(in));
  RPC_TRY(in.getResult(u"rpcError", rpcError));
  if (hasMember(in, u"rpcResult")) RPC_TRY(in.getResult(u"rpcResult", rpcResult));
  return ZTError::eNoError;
}

RpcMessage::RpcMessage() { touch(); }

void RpcMessage::touch() { timestamp_ = AdjustedTime::instance().now(TimeUnit::eSeconds); }

ZTResult RpcMessage::setParts(const ZTMemBlock* xml, const ZTMemBlock* binary) {
  RpcContent& content = getHeader().content;
  content.contentType = xml && binary ? RpcContentType::eComposite : xml ? RpcContentType::eXml : RpcContentType::eBinary;
  const uint32_t xmlSize = xml ? xml->size() : 0;
  const uint32_t binarySize = binary ? binary->size() : 0;
  if (body_.resize(xmlSize + binarySize) != ZTError::eNoError) return ZTError::eNoMemory;
  if (xmlSize) body_.writeAt(xml->data(), xmlSize, 0);
  if (binarySize) body_.writeAt(binary->data(), binarySize, xmlSize);
  content.xmlBodyLength = static_cast<int32_t>(xmlSize);
  return ZTError::eNoError;
}

ZTResult RpcMessage::getBinaryPart(ZTMemBlock& out) const {
  const RpcContent& content = getHeader().content;
  if (content.contentType == RpcContentType::eXml) return ZTError::eBadFormat;
  const uint32_t from = static_cast<uint32_t>(content.xmlBodyLength);
  if (content.xmlBodyLength < 0 || from > body_.size()) return ZTError::eEnd;
  return out.assign(body_.data() + from, body_.size() - from);
}

ZTResult RpcMessage::getXmlPart(ZTMemBlock& out) const {
  const RpcContent& content = getHeader().content;
  if (content.contentType == RpcContentType::eBinary) return out.assign(nullptr, 0);
  if (content.xmlBodyLength < 0 || static_cast<uint32_t>(content.xmlBodyLength) > body_.size()) return ZTError::eEnd;
  return out.assign(body_.data(), static_cast<uint32_t>(content.xmlBodyLength));
}

ZTResult RpcMessage::getXmlBody(ZTContainer& out) const {
  const RpcContent& content = getHeader().content;
  if (content.contentType == RpcContentType::eBinary) return ZTError::eBadFormat;
  if (content.xmlBodyLength < 0 || static_cast<uint32_t>(content.xmlBodyLength) > body_.size()) return ZTError::eEnd;
  auto scratch = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(scratch);
  RPC_TRY(writer.writeUInt32(static_cast<uint32_t>(content.xmlBodyLength)));
  if (content.xmlBodyLength) RPC_TRY(writer.writeBytes(body_.data(), static_cast<uint32_t>(content.xmlBodyLength)));
  ZTMemReader reader(scratch);
  ZTXMLArchive archive;
  return archive.readFromStream(out, reader);
}

ZTResult RpcMessage::serialize(ZTMemWriter& writer) const {
  ZTContainer header;
  RPC_TRY(getHeader().serialize(header));
  return writeRpcMessage(rpcVersion_, header, body_, writer);
}

ZTResult RpcMessage::deserialize(const ZTContainer& header, const ZTMemBlock& body) {
  RPC_TRY(getHeader().deserialize(header));
  RPC_TRY(body_.assign(body.data(), body.size()));
  if (getHeader().content.contentType == RpcContentType::eXml)
    getHeader().content.xmlBodyLength = static_cast<int32_t>(body_.size());
  return ZTError::eNoError;
}

RpcRequestMessage::RpcRequestMessage(int32_t id, const ZTString& service, const ZTString& procedure,
                                     int32_t timeoutSeconds, const ZTMemBlock* xml, const ZTMemBlock* binary) {
  header.sequence.id = id;
  header.sequence.timeout = timeoutSeconds;
  header.service = service;
  header.procedure = procedure;
  setParts(xml, binary);
}

RpcResponseMessage::RpcResponseMessage(const RpcRequestMessage& request, const ZTResult& result, const ZTMemBlock* xml,
                                       const ZTMemBlock* binary) {
  header.sequence = request.header.sequence;
  header.content.sourceAddress = request.header.service;
  header.rpcError = ZTResult(8000);
  header.rpcResult = result;
  setRpcVersion(request.getRpcVersion());
  setParts(xml, binary);
}

ZTResult RpcResponseMessage::fromContainer(const RpcRequestMessage& request, const ZTResult& result,
                                           const ZTContainer& body, const ZTMemBlock* binary,
                                           std::shared_ptr<RpcResponseMessage>& out) {
  auto stream = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(stream);
  ZTXMLArchive archive;
  archive.setDocumentFlag(true);
  ZTContainer copy(body);
  RPC_TRY(archive.writeToStream(copy, writer));
  if (stream->size() <= 3) return ZTError::eVerifyFailed;
  ZTMemBlock xml(stream->data() + 4, stream->size() - 4);
  out.reset(new (std::nothrow) RpcResponseMessage(request, result, &xml, binary));
  return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
}

std::shared_ptr<RpcResponseMessage> RpcResponseMessage::error(const RpcRequestMessage& request,
                                                              const ZTResult& rpcError) {
  std::shared_ptr<RpcResponseMessage> out(new (std::nothrow) RpcResponseMessage(request, ZTResult(ZTError::eNoError)));
  if (out) out->header.rpcError = rpcError;
  return out;
}

ZTResult writeRpcMessage(uint8_t version, ZTContainer& header, const ZTMemBlock& body, ZTMemWriter& writer) {
  RPC_TRY(writer.writeUInt8(version));
  ZTXMLArchive archive;
  archive.setDocumentFlag(true);
  RPC_TRY(archive.writeToStream(header, writer));
  return body.size() ? writer.writeBytes(body.data(), body.size()) : ZTResult(ZTError::eNoError);
}

ZTResult readRpcMessage(ZTMemReader& reader, std::shared_ptr<RpcMessage>& out) {
  out.reset();
  uint8_t version = 0;
  RPC_TRY(reader.readUInt8(version));
  if (version < 1 || version > 3) return ZTError::eBadProtocol;
  uint32_t count = 0;
  RPC_TRY(reader.readUInt32(count, false));
  if (count > reader.remaining() - 4) return ZTError::eEnd;
  ZTContainer header;
  ZTXMLArchive archive;
  RPC_TRY(archive.readFromStream(header, reader));
  const bool request = hasMember(header, u"service") && hasMember(header, u"procedure") &&
                       hasMember(header, u"requestRoute");
  const bool response = hasMember(header, u"responseRoute") && hasMember(header, u"rpcError");
  if (request == response) return ZTError::eVerifyFailed;
  ZTMemBlock body;
  const uint32_t rest = reader.remaining();
  if (body.resize(rest) != ZTError::eNoError) return ZTError::eNoMemory;
  if (rest) RPC_TRY(reader.readBytes(body.data(), rest));
  std::shared_ptr<RpcMessage> message;
  if (request)
    message.reset(new (std::nothrow) RpcRequestMessage());
  else
    message.reset(new (std::nothrow) RpcResponseMessage());
  if (!message) return ZTError::eNoMemory;
  message->setRpcVersion(version);
  RPC_TRY(message->deserialize(header, body));
  out = std::move(message);
  return ZTError::eNoError;
}

int32_t rpcErrorClass(const ZTResult& result) { return toRpcResultHundred(result).getCode(); }

#undef RPC_TRY

}  // namespace comm::session::rpc

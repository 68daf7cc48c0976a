// RpcMessage: one request or response of an rpc session, and its byte form: the version byte
// (1 to 3), a big-endian u32 count N, N bytes of the header container as a ZTXML document (the
// archive's stream form with the document flag), then the body to the end of the frame. The body
// holds an XML part of `xmlBodyLength` bytes (content types xml and composite) and/or a binary
// part (binary and composite).
//
// Whether a read header is a request ("service", "procedure", "requestRoute") or a response
// ("responseRoute", "rpcError") is decided before any member is read; both or neither is 2022.
// Messages are built on one thread and then shared read-only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTString.h"

namespace comm::session::rpc {

enum class RpcContentType : int32_t { eXml = 0, eBinary = 1, eComposite = 2 };

struct RpcHop {
  int32_t senderId = 0;
  ZTString routerId;
  int64_t credentials = 0;
  friend bool operator==(const RpcHop&, const RpcHop&) = default;
};

struct RpcRoute {
  std::vector<RpcHop> hops;
  int32_t arrivalHop = 0;
  int32_t currentHop = 0;
};

struct RpcContent {
  RpcContentType contentType = RpcContentType::eXml;
  int32_t xmlBodyLength = 0;
  ZTString sourceAddress;
  ZTString sourceIP;
};

struct RpcSequence {
  int32_t id = 0;
  RpcRoute route;
  int32_t timeout = 100;
  ZTString clientId;
  int32_t channel = 0;
  bool useEPSequence = false;
};

class RpcHeader {
 public:
  explicit RpcHeader(int32_t type) : type_(type) {}
  virtual ~RpcHeader() = default;
  int32_t type() const { return type_; }
  int32_t getId() const { return sequence.id; }
  RpcContentType getContentType() const { return content.contentType; }
  int32_t getXmlBodyLength() const { return content.xmlBodyLength; }
  int32_t getTimeout() const { return sequence.timeout; }
  void setTimeout(int32_t seconds) { sequence.timeout = seconds; }
  int32_t getChannel() const { return sequence.channel; }
  void setChannel(int32_t channel) { sequence.channel = channel; }
  const RpcRoute& getRoute() const { return sequence.route; }
  void clearRoute() { sequence.route = RpcRoute(); }
  // Content members, the route container, then the kind's own members.
  virtual ZTResult serialize(ZTContainer& out) const;
  virtual ZTResult deserialize(const ZTContainer& in);

  RpcContent content;
  RpcSequence sequence;

 protected:
  const char16_t* routeName() const { return type_ == 1 ? u"requestRoute" : u"responseRoute"; }

 private:
  int32_t type_;
};

class RpcRequestHeader : public RpcHeader {
 public:
  RpcRequestHeader() : RpcHeader(1) {}
  ZTResult serialize(ZTContainer& out) const override;
  ZTResult deserialize(const ZTContainer& in) override;
  ZTString service;  // never empty on the wire
  ZTString procedure;
};

class RpcResponseHeader : public RpcHeader {
 public:
  RpcResponseHeader() : RpcHeader(2) {}
  ZTResult serialize(ZTContainer& out) const override;
  ZTResult deserialize(const ZTContainer& in) override;
  ZTResult rpcError{8100};
  ZTResult rpcResult{ZTError::eNotInitialized};  // 2007: none, and then not written
};

class RpcMessage {
 public:
  static constexpr uint8_t kCurrentVersion = 3;
  virtual ~RpcMessage() = default;
  int32_t getId() const { return getHeader().getId(); }
  virtual int32_t getType() const = 0;
  uint8_t getRpcVersion() const { return rpcVersion_; }
  void setRpcVersion(uint8_t version) { rpcVersion_ = version; }
  virtual const RpcHeader& getHeader() const = 0;
  virtual RpcHeader& getHeader() = 0;
  // 2017 for an xml-only message.
  ZTResult getBinaryPart(ZTMemBlock& out) const;
  // 2017 for a binary-only message, 2014 when the body is shorter than the XML part.
  ZTResult getXmlBody(ZTContainer& out) const;
  const ZTMemBlock& getBody() const { return body_; }
  // The XML part's bytes (empty for a binary-only message); 2014 when the body is shorter.
  ZTResult getXmlPart(ZTMemBlock& out) const;
  int64_t getTimestamp() const { return timestamp_; }
  void touch();
  // The time stamp in seconds of the clock the routing engine queues by.
  void touchAt(int64_t seconds) { timestamp_ = seconds; }
  ZTResult serialize(ZTMemWriter& writer) const;
  ZTResult deserialize(const ZTContainer& header, const ZTMemBlock& body);

 protected:
  RpcMessage();
  // The body from the parts; the content type follows which are given.
  ZTResult setParts(const ZTMemBlock* xml, const ZTMemBlock* binary);

 private:
  uint8_t rpcVersion_ = kCurrentVersion;
  int64_t timestamp_ = 0;
  ZTMemBlock body_;
};

class RpcRequestMessage : public RpcMessage {
 public:
  RpcRequestMessage() = default;
  RpcRequestMessage(int32_t id, const ZTString& service, const ZTString& procedure, int32_t timeoutSeconds,
                    const ZTMemBlock* xml = nullptr, const ZTMemBlock* binary = nullptr);
  int32_t getType() const override { return 1; }
  const RpcHeader& getHeader() const override { return header; }
  RpcHeader& getHeader() override { return header; }
  RpcRequestHeader header;
};

class RpcResponseMessage : public RpcMessage {
 public:
  RpcResponseMessage() = default;
  // A reply: the request's sequence, version and service; rpcError 8000.
  RpcResponseMessage(const RpcRequestMessage& request, const ZTResult& result, const ZTMemBlock* xml = nullptr,
                     const ZTMemBlock* binary = nullptr);
  // The body container written as the XML part.
  static ZTResult fromContainer(const RpcRequestMessage& request, const ZTResult& result, const ZTContainer& body,
                                const ZTMemBlock* binary, std::shared_ptr<RpcResponseMessage>& out);
  // A failure report: binary, empty body, rpcResult 2000.
  static std::shared_ptr<RpcResponseMessage> error(const RpcRequestMessage& request, const ZTResult& rpcError);
  int32_t getType() const override { return 2; }
  const RpcHeader& getHeader() const override { return header; }
  RpcHeader& getHeader() override { return header; }
  RpcResponseHeader header;
};

// The byte form of a header container and a body.
ZTResult writeRpcMessage(uint8_t version, ZTContainer& header, const ZTMemBlock& body, ZTMemWriter& writer);
// One message from the reader's position to its end: 2025 for a version byte outside 1 to 3,
// 2014 when the count N is larger than the bytes present, 2022 neither request nor response.
ZTResult readRpcMessage(ZTMemReader& reader, std::shared_ptr<RpcMessage>& out);
// The code rounded down to its hundred within 8000 to 8899, else 8900.
int32_t rpcErrorClass(const ZTResult& result);

}  // namespace comm::session::rpc

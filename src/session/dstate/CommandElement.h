// A command of the replicated state: a versioned, keyed container. A simple command's body names,
// in its "__simple" member, the one 64-bit member that holds its value; any other body is
// general and travels as bare XML.
#pragma once

#include <cstdint>

#include "runtime/containers/ZTContainer.h"
#include "session/dstate/ViewElement.h"

namespace comm::session::mcast {

class CommandElement : public dstate::ComposedViewElement<CommandElement, CommandKey>, public dstate::VersionedElement {
 public:
  CommandElement() = default;
  CommandElement(CommandKey key, ZTContainer body) : key_(std::move(key)), body_(std::move(body)) {}

  CommandKey getKey() const override { return key_; }
  ZTResult serialize(ZTMemWriter& writer, const dstate::SerializationContext& context) const override;
  ZTResult deserialize(ZTMemReader& reader, const dstate::SerializationContext& context) override;

  // Empty when the body has no "__simple" member.
  ZTString getSimpleName() const;
  bool isSimple() const { return !getSimpleName().empty(); }
  // An empty name makes the command general.
  ZTResult setSimpleName(const ZTString& name);
  // 2019 for a general command; the container's failure for a missing or mistyped member.
  ZTResult getSimpleValue(int64_t& value) const;
  ZTResult setSimpleValue(int64_t value);

  const CommandKey& key() const { return key_; }
  void setKey(CommandKey key) { key_ = std::move(key); }
  const ZTContainer& body() const { return body_; }
  ZTContainer& body() { return body_; }
  void setVersion(const dstate::ElementVersion& version) { version_ = version; }

 private:
  CommandKey key_;
  ZTContainer body_;
};

}  // namespace comm::session::mcast

/*
 * Creates the factory's log tag once and hands out the same object.
 */
#include "session/mcapi/SessionLogTags.h"

namespace comm::mcapi::tags {

const logging::deprecated::MCLogTag& sessionAgentFactory() {
  static const auto* tag = new logging::deprecated::MCLogTag(u"SessionAgentFactory::");
  return *tag;
}

}  // namespace comm::mcapi::tags

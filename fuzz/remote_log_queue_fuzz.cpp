// Arbitrary bytes as the remote-logging queue file found at start-up. Whatever parses must go
// back into the sender's queue marked old, each batch must reach the call with its "Old" mark and
// a machine key, and the list must save and parse again to as many batches.
#include <cstdint>
#include <list>
#include <memory>

#include "pal/clock/PalClock.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/containers/ZTXMLArchive.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "session/rpc/RemoteLogging.h"

namespace {

namespace sr = comm::session::rpc;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// A batch list in the file's form, parsed again.
size_t reparsed(const std::list<ZTContainer>& batches) {
  ZTContainer all;
  all.setContainerArray(u"pending_msgs", batches);
  auto block = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(block);
  ZTXMLArchive archive;
  if (archive.writeToStream(all, writer).isError()) return batches.size();  // a name the writer refuses
  std::list<ZTContainer> again;
  check(!sr::parseQueueFile(block, again).isError());
  return again.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  auto bytes = std::make_shared<ZTMemBlock>(data, static_cast<uint32_t>(size));
  std::list<ZTContainer> batches;
  if (sr::parseQueueFile(bytes, batches).isError()) {
    check(batches.empty());
    return 0;
  }
  check(reparsed(batches) == batches.size());
  auto manual = std::make_shared<pal::ManualClock>(pal::kFileTimeUnixEpoch, 1000000000);
  comm::AdjustedTime time{manual};
  sr::CRemoteLoggingLevel level{&time};
  level.setBase(sr::RemoteLevel::eFull);
  size_t calls = 0;
  sr::CRemoteLoggingConnection connection{level,
                                          [&calls](const ZTContainer& batch, ZTContainer&) {
                                            ++calls;
                                            int32_t old = 0;
                                            check(!batch.getInt32(u"Old", old).isError() && old == 1);
                                            ZTString key;
                                            check(!batch.getString(u"machineKey", key).isError());
                                            return ZTResult(ZTError::eNoError);
                                          },
                                          &time};
  connection.setMachineKey(u"fuzz-machine");
  const size_t count = batches.size();
  connection.resendOld(std::move(batches));
  for (size_t i = 0; i < count; ++i) check(connection.sendFront());
  check(calls == count);
  check(connection.queued().empty());
  return 0;
}

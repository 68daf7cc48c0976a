// Arbitrary bytes as the payload of a push announcement, read the way the receiving pipe reads
// it: the batch header, then the object's description into a fresh receiving transfer object,
// then the name through the peer-name check. Every step must answer a code; a description that
// reads must stay within the caps and write back to the same bytes' meaning.
#include <cstdint>
#include <memory>

#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "transfer/pipe/DataPipeDefs.h"
#include "transfer/pipe/JTransferObject.h"
#include "transfer/records/FileTransferCommand.h"

namespace {
void check(bool condition) {
  if (!condition) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 70000) return 0;
  auto block = std::make_shared<ZTMemBlock>(data, static_cast<uint32_t>(size));
  ZTMemReader reader(block);
  uint32_t compression = 0, batch = 0, files = 0;
  uint64_t bytes = 0;
  if (reader.readUInt32(compression).isError() || reader.readUInt32(batch).isError() ||
      reader.readUInt32(files).isError() || reader.readUInt64(bytes).isError())
    return 0;
  JTransferObject object;
  if (object.ReadDescription(reader).isError()) {
    check(!object.IsValid() || object.IsSizeUnknown() || !object.IsMemory());
    return 0;
  }
  check(object.IsValidReceiver());
  if (object.IsMemory()) check(object.Size() <= JTransferObject::kMaxUnsizedBytes);
  if (object.IsSizeUnknown()) check(object.Size() == 0 && !object.IsComplete());
  std::string name;
  if (ftcmd::isSafePeerName(std::u16string_view(object.Name().c_str(), object.Name().length()), name)) {
    check(name.find('/') == std::string::npos && name != "." && name != "..");
  }
  ZTMemBlock back;
  ZTMemWriter writer(&back);
  check(!object.WriteDescription(writer).isError());
  JTransferObject again;
  ZTMemReader second(&back);
  check(!again.ReadDescription(second).isError());
  check(again.Size() == object.Size() && again.Flags() == object.Flags());
  return 0;
}

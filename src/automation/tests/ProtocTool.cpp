#include "automation/tests/ProtocTool.h"

#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"

namespace automationtest {
namespace {

std::string protocCommand(const std::string& mode, const std::string& type, const std::string& file) {
  return std::string(TVQ_PROTOC) + " -I" + TVQ_AUTOMATION_PROTO_DIR + " --" + mode + "=" + type + " " + file;
}

}  // namespace

std::optional<Decoded> protocDecode(const std::string& type, const std::string& file, const Bytes& bytes) {
  tvqtest::TempFolder dir("tvq-automation");
  dir.write("in.bin", bytes);
  Decoded d;
  if (!tvqtest::shellOutput(protocCommand("decode", type, file) + " < " + dir.file("in.bin") + " 2> " +
                                dir.file("err.txt"),
                            d.text))
    return std::nullopt;
  const Bytes err = dir.read("err.txt");
  d.complete = std::string(err.begin(), err.end()).find("missing required fields") == std::string::npos;
  return d;
}

std::optional<Bytes> protocEncode(const std::string& type, const std::string& file, const std::string& text) {
  tvqtest::TempFolder dir("tvq-automation");
  dir.write("in.txt", bytesOf(text));
  std::string out;
  if (!tvqtest::shellOutput(protocCommand("encode", type, file) + " < " + dir.file("in.txt") + " 2>/dev/null", out))
    return std::nullopt;
  return bytesOf(out);
}

}  // namespace automationtest

/*
 * Checks that codes from 8000 to 8899 are rounded down to their hundred, while the others tried,
 * 7999 and 9000 included, become 8900.
 */
#include "session/rpc/RpcResultClass.h"

#include <gtest/gtest.h>

namespace comm::session::rpc {
namespace {

TEST(RpcResultClass, FoldsIntoHundredsOfTheRpcDomain) {
  const struct {
    ZTResultCode in, out;
  } cases[] = {{8123, 8100}, {8899, 8800}, {8000, 8000}, {2005, 8900}, {9000, 8900}, {7999, 8900}};
  for (const auto& c : cases) EXPECT_EQ(toRpcResultHundred(ZTResult(c.in)).getCode(), c.out) << c.in;
}

}  // namespace
}  // namespace comm::session::rpc

// The expert's request for the customer's screen waits for the customer's answer: a question still
// open (the expert's own, or the one an attended customer puts to itself at its start) is no
// answer, and the request goes out again only while the customer has not taken it up.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../ExpertSteps.h"

namespace {

TEST(ExpertSharingTest, TheRequestWaitsForTheCustomersAnswer) {
  struct Case {
    const char* what;
    // The shared state the customer shows at its `reads`-th read after the expert's `asks`-th request.
    std::function<std::string(int asks, int reads)> customer;
    int seconds;
    std::string answer;
    int asks;
  } cases[] = {
      {"its own question, then sharing",
       [](int asks, int reads) { return asks == 0 ? "8 0" : reads < 10 ? "1 1000" : "5 1000"; }, 10, "5 1000", 1},
      {"passed by at first, asked again",
       [](int asks, int) { return asks == 0 ? "8 0" : asks == 1 ? "2 1000" : "5 1000"; }, 10, "5 1000", 2},
      {"refused", [](int asks, int) { return asks == 0 ? "8 0" : "4 1000"; }, 10, "4 1000", 1},
      {"its own question left open, never asked over",
       [](int asks, int) { return asks == 0 ? "8 0" : "1 1000"; }, 3, "1 1000", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int asks = 0, reads = 0;
    ZTResult r;
    const std::string answer = expert::awaitScreenSharingAnswer(
        [&] {
          ++asks;
          return ZTResult(ZTError::eNoError);
        },
        [&] { return c.customer(asks, reads++); }, c.seconds, r);
    EXPECT_FALSE(r.isError());
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(asks, c.asks);
  }
}

// A request that cannot be published ends the wait with its failure.
TEST(ExpertSharingTest, AFailedRequestEndsTheWait) {
  ZTResult r;
  const std::string state = expert::awaitScreenSharingAnswer([] { return ZTResult(ZTError::eNotFound); },
                                                             [] { return std::string("8 0"); }, 10, r);
  EXPECT_EQ(r.getCode(), ZTError::eNotFound);
  EXPECT_EQ(state, "8 0");
}

}  // namespace

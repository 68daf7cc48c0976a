// How the authentication machine folds module results by their keywords (0 required, 1 requisite,
// 2 sufficient, 3 optional), and the module registries.
#include <gtest/gtest.h>

#include <list>
#include <vector>

#include "e2esec/auth/AuthMachine.h"
#include "e2esec/control/AuthControl.h"
#include "runtime/tests/LogLines.h"

namespace e2esec {
namespace {

// Builds a policy with one module per keyword, in the given order. The first is named "first" and
// any later one "second", so a test can tell the two apart only in lists of up to two.
CSecPolicySpec withModules(const std::vector<int32_t>& keywords) {
  CSecPolicySpec policy;
  policy.setVersion(3);
  std::list<CAuthModulePolicySpec> modules;
  int n = 0;
  for (const int32_t keyword : keywords) modules.emplace_back(ZTString(n++ ? u"second" : u"first"), keyword, ZTContainer());
  policy.setAuthPolicies(modules);
  return policy;
}

// One run through the machine. The results may be fewer than the keywords, because some outcomes
// end the run before the later modules are asked.
struct Fold {
  std::vector<int32_t> keywords;
  std::vector<bool> results;
  // Outcome after each result, the last one final.
  std::vector<int32_t> outcomes;
  // Code returned by the last handleAuthResult call, checked apart from its outcome: a lone
  // sufficient module that fails gives eFailure together with eUnexpected.
  ZTResultCode last;
};

// With {0, 2} a failed required module still lets the second run, but its success cannot repair
// the failure. With {1, 0} a failed requisite module ends the run at once, and with {2, 0} a
// sufficient success does the same.
TEST(AuthMachineTest, ResultsFoldByKeyword) {
  const std::vector<Fold> cases = {
      {{0}, {true}, {AuthMachine::eSuccess}, ZTError::eNoError},
      {{0}, {false}, {AuthMachine::eFailure}, ZTError::eNoError},
      {{1, 0}, {false}, {AuthMachine::eFailure}, ZTError::eNoError},
      {{0, 2}, {false, true}, {AuthMachine::eContinue, AuthMachine::eFailure}, ZTError::eNoError},
      {{2, 0}, {true}, {AuthMachine::eSuccess}, ZTError::eNoError},
      {{3}, {true}, {AuthMachine::eSuccess}, ZTError::eNoError},
      {{3}, {false}, {AuthMachine::eFailure}, ZTError::eNoError},
      {{2}, {false}, {AuthMachine::eFailure}, ZTError::eUnexpected},
  };
  for (size_t c = 0; c < cases.size(); ++c) {
    const Fold& fold = cases[c];
    AuthMachine machine;
    ASSERT_FALSE(machine.init(withModules(fold.keywords)).isError());
    ZTString name;
    ASSERT_FALSE(machine.getFirstAuthModule(name).isError());
    EXPECT_EQ(name, u"first");
    for (size_t i = 0; i < fold.results.size(); ++i) {
      // Starts at a value no case expects, so a call that leaves the outcome unset is noticed.
      int32_t outcome = -1;
      ZTString next;
      const ZTResult r = machine.handleAuthResult(fold.results[i], outcome, next);
      EXPECT_EQ(outcome, fold.outcomes[i]) << "case " << c << " step " << i;
      if (i + 1 == fold.results.size()) {
        EXPECT_EQ(r.getCode(), fold.last) << "case " << c;
      } else {
        EXPECT_EQ(next, u"second") << "case " << c;
      }
    }
  }
}

// An empty list and an absent one differ: both pass init, but the first fails with eUnexpected and
// a log line when a module is asked for, and the second leaves the machine uninitialised.
TEST(AuthMachineTest, AnEmptyOrMissingListStartsNoModule) {
  zttest::LogLines log;
  AuthMachine empty;
  ASSERT_FALSE(empty.init(withModules({})).isError());
  ZTString name;
  EXPECT_EQ(empty.getFirstAuthModule(name).getCode(), ZTError::eUnexpected);
  EXPECT_EQ(log.count(u"empty auth policy sequence"), 1);

  AuthMachine none;
  CSecPolicySpec policy;
  policy.setVersion(3);
  ASSERT_FALSE(none.init(policy).isError());
  EXPECT_FALSE(none.isInitialised());
  EXPECT_EQ(none.getFirstAuthModule(name).getCode(), ZTError::ePreconditionFailed);
}

TEST(AuthMachineTest, OnlyTheSrpModuleIsKnown) {
  zttest::LogLines log;
  std::unique_ptr<AuthCommon> module;
  EXPECT_EQ(AuthFactory::authenticators().create(u"Kerberos", module).getCode(), ZTError::eBadParameter);
  EXPECT_EQ(log.count(u"unknown authMethod Kerberos"), 1);
  // Registers the creator itself, so the create call below does not depend on other code having
  // done so.
  ASSERT_FALSE(AuthFactory::authenticatees().registerCreator(u"SRP", [] { return std::make_unique<SrpAuthClient>(); })
                   .isError());
  EXPECT_FALSE(AuthFactory::authenticatees().create(u"SRP", module).isError());
  EXPECT_TRUE(module);
}

}  // namespace
}  // namespace e2esec

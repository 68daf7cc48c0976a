// The unattended-setup model: each answer sets its step, tells the windows and reaches the sink
// with the payload; the getters answer 2008 until a value was given.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "customerui/session/CUnattendedSetupUI.h"
#include "customerui/session/tests/SessionFakes.h"

namespace customerui::test {
namespace {

class UnattendedSetupUITest : public ::testing::Test {
 protected:
  void SetUp() override {
    setUIThreadSwitcher(nullptr);  // the windows are told on the calling thread
    ASSERT_FALSE(model_.addListener(windows_).isError());
  }
  RecordingSink sink_;
  CUnattendedSetupUI model_{&sink_};
  std::shared_ptr<CountingListener> windows_ = std::make_shared<CountingListener>();
};

TEST_F(UnattendedSetupUITest, EachAnswerSetsItsStepAndReachesTheSink) {
  EXPECT_EQ(model_.getStep(), 0);
  ZTString text;
  EXPECT_EQ(model_.getEmail(text).getCode(), ZTError::eNotFound);
  EXPECT_EQ(model_.getNickName(text).getCode(), ZTError::eNotFound);
  sink_.answer = ZTError::eNotImplemented;  // as the session plug-in answers
  EXPECT_EQ(model_.login(u"ann@example.com", u"secret").getCode(), ZTError::eNotImplemented);
  EXPECT_EQ(model_.getStep(), CUnattendedSetupUI::kLoggedIn);
  sink_.answer = ZTError::eNoError;
  EXPECT_FALSE(model_.replaceNickname(u"Desk").isError());
  EXPECT_EQ(model_.getStep(), CUnattendedSetupUI::kNicknameGiven);
  ZTContainer company;
  company.setString(u"CompanyName", u"Acme");
  EXPECT_FALSE(model_.setCompany(company).isError());
  EXPECT_FALSE(model_.setAccessCode(u"abc123").isError());
  EXPECT_EQ(model_.getStep(), CUnattendedSetupUI::kAccessCodeGiven);
  EXPECT_FALSE(model_.finish().isError());
  const std::vector<std::u16string> expected = {u"usLogin(ann@example.com)", u"usNickname(Desk)", u"usCompany(Acme)",
                                                u"usAccessCode(abc123)", u"usFinish"};
  EXPECT_EQ(sink_.calls, expected);
  EXPECT_EQ(windows_->count, 4);  // every answer but the finish
  ASSERT_FALSE(model_.getEmail(text).isError());
  EXPECT_EQ(text, ZTString(u"ann@example.com"));
  ASSERT_FALSE(model_.getNickName(text).isError());
  EXPECT_EQ(text, ZTString(u"Desk"));
}

TEST_F(UnattendedSetupUITest, CancelNamesTheStepItLeaves) {
  EXPECT_FALSE(model_.cancel().isError());
  EXPECT_EQ(sink_.calls.back(), u"usCancel(23)");
  EXPECT_EQ(windows_->count, 1);
  model_.login(u"ann@example.com", u"x");
  model_.cancel();
  EXPECT_EQ(sink_.calls.back(), u"usCancel(23)");
}

TEST_F(UnattendedSetupUITest, CompaniesComeSortedIgnoringCase) {
  std::vector<ZTContainer> companies;
  EXPECT_EQ(model_.getCompanies(companies).getCode(), ZTError::eNotFound);
  std::vector<ZTContainer> given;
  for (const char16_t* name : {u"Beta", u"alpha", u"Gamma"}) {
    ZTContainer company;
    company.setString(u"CompanyName", name);
    given.push_back(company);
  }
  ZTContainer values;
  values.setContainerArray(u"CompanyList", given);
  values.setInt32(u"Status", 5);
  model_.setSetupValues(values);
  ASSERT_FALSE(model_.getCompanies(companies).isError());
  std::vector<std::u16string> names;
  for (const ZTContainer& company : companies) {
    ZTString name;
    company.getString(u"CompanyName", name);
    names.push_back(name.c_str());
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"alpha", u"Beta", u"Gamma"}));
  int32_t status = 0;
  ASSERT_FALSE(model_.getStatus(status).isError());
  EXPECT_EQ(status, 5);
}

class FakeProvider : public IUnattendedStepProvider {
 public:
  std::vector<std::string> told;
  void onCancel() override { told.push_back("cancel"); }
  void onFinish() override { told.push_back("finish"); }
  ZTResult getEmail(ZTString& email) override {
    email = u"known@example.com";
    return ZTError::eNoError;
  }
};

TEST_F(UnattendedSetupUITest, StepProviderIsToldAndKnowsTheAddress) {
  FakeProvider provider;
  model_.setStepProvider(&provider);
  ZTString email;
  ASSERT_FALSE(model_.getEmail(email).isError());
  EXPECT_EQ(email, ZTString(u"known@example.com"));
  model_.cancel();
  model_.finish();
  EXPECT_EQ(provider.told, (std::vector<std::string>{"cancel", "finish"}));
  model_.setStepProvider(nullptr);
}

}  // namespace
}  // namespace customerui::test

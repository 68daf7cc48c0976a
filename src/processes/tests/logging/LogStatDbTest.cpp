// Statistics rows: their members, and what happens without the gateway logging service.
#include <gtest/gtest.h>

#include <vector>

#include "processes/logging/LogStatDb.h"

namespace {

class RecordingStatDb : public IStatDbSink {
 public:
  ZTResult logStatDb(const ZTContainer& row, int32_t value) override {
    rows.push_back(row);
    values.push_back(value);
    return ZTResult(ZTError::eNoError, u"kept");
  }
  std::vector<ZTContainer> rows;
  std::vector<int32_t> values;
};

class StatDbTest : public ::testing::Test {
 protected:
  void TearDown() override { setStatDbLookup(nullptr); }
  std::shared_ptr<RecordingStatDb> sink_ = std::make_shared<RecordingStatDb>();
};

TEST_F(StatDbTest, ARowHoldsFormatTypeAndNumberedValues) {
  setStatDbLookup([this](std::shared_ptr<IStatDbSink>& out) {
    out = sink_;
    return ZTResult(ZTError::eNoError);
  });
  const int32_t values[] = {5, 0, -1};
  const ZTResult r = logStatDb(1, 121, values, 3);
  EXPECT_EQ(r.getCode(), ZTError::eNoError);
  ASSERT_EQ(sink_->rows.size(), 1u);
  const ZTContainer& row = sink_->rows[0];
  std::vector<ZTString> names;
  row.getMemberNames(names);
  std::vector<std::u16string> got;
  for (const auto& n : names) got.emplace_back(n.c_str());
  EXPECT_EQ(got, (std::vector<std::u16string>{u"Format", u"Type", u"Value1", u"Value2", u"Value3"}));
  const std::pair<const char16_t*, int32_t> expected[] = {
      {u"Format", 1}, {u"Type", 121}, {u"Value1", 5}, {u"Value2", 0}, {u"Value3", -1}};
  for (const auto& [name, value] : expected) {
    int32_t v = 99;
    EXPECT_FALSE(row.getInt32(name, v).isError());
    EXPECT_EQ(v, value);
  }
  EXPECT_EQ(sink_->values[0], 0);

  ASSERT_EQ(logStatDb(1, 122, values, 0).getCode(), ZTError::eNoError);
  ASSERT_EQ(logStatDb(1, 122, values, -2).getCode(), ZTError::eNoError);
  for (size_t i = 1; i < 3; ++i) {
    names.clear();
    sink_->rows[i].getMemberNames(names);
    EXPECT_EQ(names.size(), 2u) << "no values for a count of 0 or less";
  }
}

TEST_F(StatDbTest, WithoutTheServiceNothingIsSent) {
  const int32_t values[] = {1};
  EXPECT_EQ(logStatDb(1, 106, values, 1).getCode(), ZTError::eNotInitialized) << "no lookup installed";
  setStatDbLookup([](std::shared_ptr<IStatDbSink>& out) {
    out.reset();
    return ZTResult(ZTError::eNoError);
  });
  EXPECT_EQ(logStatDb(1, 106, values, 1).getCode(), ZTError::eNullPointer) << "none registered";
  setStatDbLookup([](std::shared_ptr<IStatDbSink>&) { return ZTResult(ZTError::eNotFound, u"no such service"); });
  const ZTResult r = logStatDb(1, 106, values, 1);
  EXPECT_EQ(r.getCode(), ZTError::eNotFound) << "the lookup's error is returned";
  EXPECT_NE(std::u16string(r.getMessage()).find(u"no such service"), std::u16string::npos);
  EXPECT_TRUE(sink_->rows.empty());
}

}  // namespace

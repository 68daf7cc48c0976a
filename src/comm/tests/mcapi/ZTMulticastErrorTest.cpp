/*
 * Checks that multicastErrorName answers names for codes inside 6000 to 6018 and null just
 * outside, and that ztResultCodeName prefers those names once the function is registered as a
 * namer.
 */
#include "comm/mcapi/ZTMulticastError.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MulticastErrorNames, NamesTheDomainOnly) {
  EXPECT_EQ(multicastErrorName(5999), nullptr);
  EXPECT_EQ(multicastErrorName(6019), nullptr);
  EXPECT_EQ(std::u16string(multicastErrorName(6000)), u"ZTMulticastError::eSessionDoesNotExist");
  EXPECT_EQ(std::u16string(multicastErrorName(6007)), u"ZTMulticastError::eNoSuchPacket");
  EXPECT_EQ(std::u16string(multicastErrorName(6018)), u"ZTMulticastError::eSessionHasEnded");
}

TEST(MulticastErrorNames, RegisteredProviderNamesCodesInLookups) {
  EXPECT_EQ(std::u16string(ztResultCodeName(6005)), u"multicast error code");
  ztRegisterResultCodeNamer(multicastErrorName);
  EXPECT_EQ(std::u16string(ztResultCodeName(6005)), u"ZTMulticastError::eNotFound");
  EXPECT_EQ(std::u16string(ztResultCodeName(6500)), u"multicast error code");
  EXPECT_EQ(std::u16string(ztResultCodeName(2008)), u"ZTError::eNotFound");
  // Registration is process-wide state, so it has to be undone here or later tests would look
  // codes up through this namer too.
  ztUnregisterResultCodeNamer(multicastErrorName);
}

}  // namespace

/*
 * Checks result codes, levels, message text and the log lines built from them. Results are made
 * directly or through the location and platform helpers, then compared by code, level and text;
 * several long messages are compared only by their start, through narrow and rfind at position 0.
 * The logging test opens its capture scope before the calls whose lines it reads back. The name
 * test registers a namer that other lookups would see too, so it takes it out again before it
 * ends.
 */
#include "runtime/core/ZTResult.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/crash/ZTDebug.h"
#include "runtime/core/ZTString.h"
#include "runtime/tests/TestSupport.h"

using zttest::narrow;

namespace {

// Returns an owned string, so comparisons go by content whatever getMessage hands back.
std::u16string msg(const ZTResult& r) { return r.getMessage(); }

TEST(ZTResultBasics, ErrorsLevelsAndCodes) {
  // The error range starts just above 2000: 2000 itself is a plain status and 2001 is the first
  // error. Zero and negative codes are not errors.
  struct Case {
    ZTResultCode code;
    bool error;
  } cases[] = {{2000, false}, {1001, false}, {0, false}, {-5, false}, {2001, true}, {12501, true}};
  for (const auto& c : cases) EXPECT_EQ(ZTResult(c.code).isError(), c.error) << c.code;

  // A lower level never replaces a higher one, and 4 and 5 are ignored even when they are higher:
  // from 1, a raise to 4 or 5 stays at 1 while a raise to 6 is taken.
  struct Raise {
    int32_t from, to, want;
  } raises[] = {{3, 2, 3}, {1, 4, 1}, {1, 6, 6}, {1, 5, 1}, {0, 3, 3}};
  for (const auto& r : raises) {
    ZTResult x(r.from, ZTError::eSomeError, nullptr);
    x.raiseLevel(r.to);
    EXPECT_EQ(x.getLevel(), r.want) << r.from << " -> " << r.to;
  }

  ZTResult a(ZTError::eNotFound, u"lost %d", 3);
  EXPECT_EQ(msg(a), u"lost 3");
  // Assigning a bare code replaces the whole result, so the old text goes together with the old
  // code.
  a = ZTError::eBadParameter;
  EXPECT_EQ(a.getCode(), ZTError::eBadParameter);
  EXPECT_TRUE(a.message().isEmpty());
  EXPECT_TRUE(ZTResult(2008).sameCode(ZTResult(2008, u"with text")));
  ZTResult def;
  EXPECT_EQ(def.getCode(), 0);
  EXPECT_EQ(def.getLevel(), 0);
}

TEST(ZTResultMessages, SeparatorsAndPrivateText) {
  ZTResult r(ZTError::eIOError);
  EXPECT_TRUE(r.appendMessage(u"first"));
  EXPECT_EQ(msg(r), u"first") << "no separator on an empty message";
  r.appendMessage(u"second %s", u"line");
  EXPECT_EQ(msg(r), u"first\n\tsecond line");
  EXPECT_FALSE(r.appendMessage(static_cast<const char16_t*>(nullptr)));

  ZTResult p(ZTNetworkError::eAuthError);
  // Level 4 marks the text as private: the formatted text is dropped and a fixed placeholder with
  // the separator behind it goes in, even though the message was empty.
  p.appendMessage(4, u"password=%s", u"hunter2");
  EXPECT_EQ(msg(p), u"< Private Data Supressed >\n\t");
  EXPECT_EQ(p.getLevel(), 0) << "the private level is never stored";
  // This form takes over both code and level: eAuthError becomes eNoAccess and 0 becomes 3.
  p.appendMessage(3, ZTError::eNoAccess, u"denied");
  EXPECT_EQ(p.getCode(), ZTError::eNoAccess);
  EXPECT_EQ(p.getLevel(), 3);

  // Longer than a message can hold, so the constructor has to cut the text instead of failing.
  const std::u16string huge(70000, u'h');
  ZTResult big(ZTError::eSomeError, u"%s", huge.c_str());
  EXPECT_EQ(big.message().length(), 65533);
  big.appendMessage(u"more");
  EXPECT_EQ(big.message().length(), 65533) << "appends never pass 65,533 units";
}

TEST(ZTResultLocations, ResultAtAndErrorAt) {
  ZTResult empty(ZTError::eNotFound);
  // Without a message the location stands on a line of its own. The path is cut to its last part
  // and lower-cased, so Thing.CPP shows as thing.cpp.
  ZTResult up = ztResultAt(empty, u"/src/Shared/Deep/Thing.CPP", 12, "doThing");
  EXPECT_EQ(msg(up), u"Error returned at \n\tdoThing, thing.cpp:12");
  ZTResult with(ZTError::eNotFound, u"no such key");
  // Existing text is kept and the location follows on a new line; a backslash separates path parts
  // just as a slash does.
  EXPECT_EQ(msg(ztResultAt(with, u"C:\\src\\a.cpp", 3, "f")), u"no such key\n\tError returned at f, a.cpp:3");
  EXPECT_EQ(msg(ztErrorAt(ZTError::eNoMemory, u"x.cpp", 9, "g")), u"Error returned at g, x.cpp:9");
  // The caller's text takes the place of the words "Error returned at".
  EXPECT_EQ(msg(ztErrorAt(ZTError::eNoMemory, u"while copying", u"x.cpp", 9, "g")), u"while copying g, x.cpp:9");
  EXPECT_EQ(std::u16string(ztMakeLocation(static_cast<const char*>(nullptr), u"dir/F.cpp", 1).c_str()), u", f.cpp:1");
}

TEST(ZTResultLocations, AppendResult) {
  ZTResult ok(ZTError::eNoError);
  // A status such as eYes is not an error, so neither code nor text of the target changes.
  ok.appendResult(ZTResult(ZTStatus::eYes), u"a.cpp", 1, "f");
  EXPECT_EQ(ok.getCode(), ZTError::eNoError);
  EXPECT_TRUE(ok.message().isEmpty());
  // The target held no error yet, so it takes the appended code, and the appended message is
  // quoted in brackets.
  ok.appendResult(ZTResult(ZTError::eTimeout, u"slow"), u"a.cpp", 2, "f");
  EXPECT_EQ(ok.getCode(), ZTError::eTimeout);
  EXPECT_EQ(msg(ok), u"Appended: (2024) \"ZTError::eTimeout\" at f, a.cpp:2\n\t[slow]");
  ZTResult failing(ZTError::eIOError, u"disk");
  failing.appendResult(ZTResult(ZTError::eTimeout), u"a.cpp", 3, "f");
  EXPECT_EQ(failing.getCode(), ZTError::eIOError) << "an error keeps its own code";
  EXPECT_EQ(narrow(msg(failing)).rfind("disk\n\tAppended: (2024)", 0), 0u);
}

TEST(ZTResultPlatform, TranslatesPlatformErrors) {
  // 0x80070005 is Win32 error 5, access denied, wrapped as an HRESULT, which is why it maps to
  // eNoAccess.
  ZTResult h = ztResultFromHRESULT(u"Open", static_cast<pal::HRESULT>(0x80070005u));
  EXPECT_EQ(h.getCode(), ZTError::eNoAccess);
  EXPECT_EQ(narrow(msg(h)).rfind("Method \"Open\" returned HRESULT [0X80070005]. ", 0), 0u) << narrow(msg(h));
  ZTResult w = ztResultFromWin32(u"CreateFile", 2);
  EXPECT_EQ(w.getCode(), ZTError::eNotFound);
  EXPECT_EQ(narrow(msg(w)).rfind("Method \"CreateFile\" returned Win32 error [2]. ", 0), 0u);
  // This is 0x80070005 read as a signed 32-bit number. A negative value is therefore reported as
  // an HRESULT, and a null method name as <Unknown>.
  ZTResult neg = ztResultFromWin32(nullptr, -2147024891);
  EXPECT_EQ(narrow(msg(neg)).rfind("Method \"<Unknown>\" returned HRESULT [0X80070005]", 0), 0u) << narrow(msg(neg));
  // 80 is the C runtime's STRUNCATE, so it becomes a status and not an error. A null name gives
  // empty quotes here.
  ZTResult crt = ztResultFromCRTError(nullptr, 80);
  EXPECT_EQ(crt.getCode(), ZTStatus::eTruncated);
  EXPECT_EQ(narrow(msg(crt)).rfind("Method \"\" returned CRT error [80]. ", 0), 0u);
  // The code passed in is the one the result carries, and the location is added behind the
  // platform text.
  ZTResult at = ztResultFromHRESULTAt(ZTError::eRPC, u"Call", static_cast<pal::HRESULT>(0x800706BAu), u"r.cpp", 5, "h");
  EXPECT_EQ(at.getCode(), ZTError::eRPC);
  EXPECT_NE(narrow(msg(at)).find("Error returned to h, r.cpp:5"), std::string::npos);
}

TEST(ZTResultLogging, LinesCarryPrefixCodeAndMessage) {
  zttest::LogCaptureScope log;
  ZTResult r(3, ZTError::eNotFound, u"key missing");
  r.log(u"Loading %s", u"prefs");
  ztLogIfError(ZTLogLevel::eWarning, ZTResult(ZTError::eNoError), u"a.cpp", 1, "f");
  ztLogIfError(ZTLogLevel::eWarning, ZTResult(ZTError::eBusy), u"a.cpp", 7, "f");
  EXPECT_TRUE(ztCheckError(ZTError::eBusy, u"a.cpp", 8, "f"));
  EXPECT_FALSE(ztCheckError(ZTStatus::eYes, u"a.cpp", 9, "f"));
  ztCheckPointerMemberIsNull(&r, u"m_p", u"a.cpp", 10, "f");
  ztCheckPointerMemberIsNull(nullptr, u"m_q", u"a.cpp", 11, "f");
  // Three of the seven calls write nothing: the one with eNoError, the one with eYes and the one
  // with the null pointer. Four lines remain, in call order.
  const auto lines = log.capture->lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find(u"E: "), std::u16string::npos);
  EXPECT_NE(lines[0].find(u"Loading prefs\n\t(2008) \"ZTError::eNotFound\"\n\tkey missing"), std::u16string::npos);
  EXPECT_NE(lines[1].find(u"W: "), std::u16string::npos);
  EXPECT_NE(lines[1].find(u"Warning in f, a.cpp:7\n\t(2012) \"ZTError::eBusy\""), std::u16string::npos);
  EXPECT_NE(lines[2].find(u"Error in f, a.cpp:8"), std::u16string::npos);
  EXPECT_NE(lines[3].find(u"Pointer member \"m_p\" should be deleted and set to NULL in f, a.cpp:10"),
            std::u16string::npos);

  log.capture->clear();
  // 65,530 units still fit the message limit of 65,533, so the result holds the text whole; it is
  // the log line, with prefix and code added, that has no room for it.
  const std::u16string huge(65530, u'z');
  ZTResult big(ZTError::eSomeError, u"%s", huge.c_str());
  big.logError(u"prefix");
  ASSERT_EQ(log.capture->lines().size(), 1u);
  const std::u16string line = log.capture->lines()[0];
  EXPECT_NE(line.find(u"prefix\n\t(2001) \"ZTError::eSomeError\""), std::u16string::npos);
  EXPECT_EQ(line.find(u"zzz"), std::u16string::npos) << "a message that does not fit is left out";
}

TEST(ZTResultNames, FormatCodeAndProviders) {
  EXPECT_EQ(std::u16string(ztFormatCode(2008).c_str()), u"(2008) \"ZTError::eNotFound\"");
  EXPECT_EQ(std::u16string(ztFormatCode(6005).c_str()), u"(6005) \"multicast error code\"");
  // Returning null means the namer does not know the code, and the lookup goes on to the general
  // text, as for 6006. The variable is kept because the same value is needed to unregister.
  const ZTResultCodeNamer namer = [](ZTResultCode c) -> const char16_t* {
    return c == 6005 ? u"ZTMulticastError::eNotFound" : nullptr;
  };
  ztRegisterResultCodeNamer(namer);
  EXPECT_EQ(std::u16string(ztResultCodeName(6005)), u"ZTMulticastError::eNotFound");
  EXPECT_EQ(std::u16string(ztResultCodeName(6006)), u"multicast error code");
  EXPECT_EQ(std::u16string(ztResultCodeName(2008)), u"ZTError::eNotFound") << "built-in names come first";
  ztUnregisterResultCodeNamer(namer);
  EXPECT_EQ(std::u16string(ztResultCodeName(6005)), u"multicast error code");
}

}  // namespace

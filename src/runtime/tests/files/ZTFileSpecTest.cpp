#include <gtest/gtest.h>

#include "runtime/files/ZTFileSpec.h"
#include "runtime/tests/TestSupport.h"

namespace {

using zttest::narrow;
using P = ZTFileSpec::Part;

TEST(ZTFileSpec, GetPartSplitsPaths) {
  struct Row {
    const char16_t* path;
    const char16_t* parts[7];  // root, dirs, base, extension, file, root+dirs, last
  } const rows[] = {
      {u"C:\\dir\\archive.tar.gz", {u"C:\\", u"dir\\", u"archive.tar", u"gz", u"archive.tar.gz", u"C:\\dir\\", u"archive.tar.gz"}},
      {u"C:\\dir\\README", {u"C:\\", u"dir\\", u"README", u"", u"README", u"C:\\dir\\", u"README"}},
      {u"\\\\srv\\share\\f.txt", {u"\\\\srv\\", u"share\\", u"f", u"txt", u"f.txt", u"\\\\srv\\share\\", u"f.txt"}},
      {u"C:\\dir\\", {u"C:\\", u"dir\\", u"", u"", u"", u"C:\\dir\\", u"dir"}},
      {u"C:\\", {u"C:\\", u"", u"", u"", u"", u"C:\\", u""}},
      {u"C:", {u"C:\\", u"", u"", u"", u"", u"C:\\", u""}},
      {u"a\\\\b", {u"", u"a\\", u"b", u"", u"b", u"a\\", u"b"}},
      {u"\\a\\b", {u"", u"a\\", u"b", u"", u"b", u"a\\", u"b"}},
      {u"name.txt", {u"", u"", u"name", u"txt", u"name.txt", u"", u"name.txt"}},
      {u".profile", {u"", u"", u"", u"profile", u".profile", u"", u".profile"}},
      {u"", {u"", u"", u"", u"", u"", u"", u""}},
  };
  for (const auto& row : rows)
    for (int32_t part = 0; part < 7; ++part)
      EXPECT_EQ(narrow(ZTFileSpec::getPart(part, row.path).c_str()), narrow(row.parts[part]))
          << narrow(row.path) << " part " << part;
  EXPECT_EQ(ZTFileSpec::getPart(7, u"C:\\a.txt").length(), 0);
}

TEST(ZTFileSpec, GetPartCheckedRefusesEmptyPartsButTakesABareExtension) {
  ZTString out;
  EXPECT_EQ(ZTFileSpec::getPartChecked(P::eRoot, u"a\\b", out).getCode(), ZTError::eBadParameter);
  ASSERT_FALSE(ZTFileSpec::getPartChecked(P::eExtension, u"txt", out).isError());
  EXPECT_EQ(narrow(out.c_str()), "txt");
  ASSERT_FALSE(ZTFileSpec::getPartChecked(P::eExtension, u"x.doc", out).isError());
  EXPECT_EQ(narrow(out.c_str()), "doc");
}

TEST(ZTFileSpec, SetPartReplacesAndNormalises) {
  struct Row {
    int32_t part;
    const char16_t* path;
    const char16_t* value;
    ZTResultCode code;
    const char16_t* after;  // the path afterwards
  } const rows[] = {
      {P::eExtension, u"C:\\a\\b", u"txt", ZTError::eNoError, u"C:\\a\\b.txt"},
      {P::eExtension, u"C:\\a\\b.doc", u"txt", ZTError::eNoError, u"C:\\a\\b.txt"},
      {P::eBaseName, u"C:\\a\\b.tar.gz", u"c", ZTError::eNoError, u"C:\\a\\c.gz"},
      {P::eBaseName, u"C:\\a\\.gz", u"c", ZTError::eNotFound, u"C:\\a\\.gz"},
      {P::eFileName, u"C:\\a\\\\b.txt", u"n.log", ZTError::eNoError, u"C:\\a\\n.log"},
      {P::eFileName, u"C:\\a\\", u"n.log", ZTError::eNotFound, u"C:\\a\\"},
      {P::eRoot, u"C:\\a\\b.txt", u"D:\\x", ZTError::eNoError, u"D:\\a\\b.txt"},
      {P::eRoot, u"a\\b.txt", u"D:\\", ZTError::eNotFound, u"a\\b.txt"},
      {P::eRoot, u"C:\\a\\b.txt", u"x\\", ZTError::eBadParameter, u"C:\\a\\b.txt"},
      {P::eDirectories, u"C:\\a\\b.txt", u"E:\\x\\y\\", ZTError::eNoError, u"C:\\x\\y\\b.txt"},
      {P::eDirectories, u"C:\\b.txt", u"x\\", ZTError::eNotFound, u"C:\\b.txt"},
      {P::eRootAndDirectories, u"C:\\a\\b.txt", u"D:\\x\\", ZTError::eNoError, u"D:\\x\\b.txt"},
      {P::eRootAndDirectories, u"C:\\a\\b.txt", u"x\\y\\", ZTError::eBadParameter, u"C:\\a\\b.txt"},
      {P::eLastComponent, u"C:\\a\\dir\\", u"other", ZTError::eNoError, u"C:\\a\\other\\"},
      {P::eLastComponent, u"C:\\", u"other", ZTError::eNotFound, u"C:\\"},
      {P::eFileName, u"\\a\\b", u"c", ZTError::eNoError, u"a\\c"},
  };
  for (const auto& row : rows) {
    ZTString path(row.path);
    EXPECT_EQ(ZTFileSpec::setPart(row.part, path, row.value).getCode(), row.code)
        << narrow(row.path) << " part " << row.part;
    EXPECT_EQ(narrow(path.c_str()), narrow(row.after)) << narrow(row.path) << " part " << row.part;
  }
}

TEST(ZTFileSpec, RemovePartDropsWhatIsThere) {
  struct Row {
    int32_t part;
    const char16_t* path;
    ZTResultCode code;
    const char16_t* after;
  } const rows[] = {
      {P::eExtension, u"C:\\a\\b", ZTError::eNotFound, u"C:\\a\\b"},
      {P::eExtension, u"C:\\a\\b.txt", ZTError::eNoError, u"C:\\a\\b"},
      {P::eBaseName, u"C:\\a\\archive.tar.gz", ZTError::eNoError, u"C:\\a\\.gz"},
      {P::eBaseName, u"C:\\a\\.gz", ZTError::eNotFound, u"C:\\a\\.gz"},
      {P::eFileName, u"C:\\a\\b.txt", ZTError::eNoError, u"C:\\a\\"},
      {P::eFileName, u"C:\\a\\", ZTError::eNotFound, u"C:\\a\\"},
      {P::eRoot, u"C:\\a\\b.txt", ZTError::eNoError, u"a\\b.txt"},
      {P::eRoot, u"a\\b.txt", ZTError::eNotFound, u"a\\b.txt"},
      {P::eDirectories, u"C:\\a\\b\\c.txt", ZTError::eNoError, u"C:\\c.txt"},
      {P::eDirectories, u"C:\\c.txt", ZTError::eNotFound, u"C:\\c.txt"},
      {P::eRootAndDirectories, u"\\\\srv\\share\\f.txt", ZTError::eNoError, u"f.txt"},
      {P::eLastComponent, u"C:\\a\\b\\", ZTError::eNoError, u"C:\\a\\"},
      {P::eLastComponent, u"C:\\a\\b.txt", ZTError::eNoError, u"C:\\a\\"},
      {P::eLastComponent, u"C:\\", ZTError::eNotFound, u"C:\\"},
      {9, u"C:\\\\a", ZTError::eNoError, u"C:\\\\a"},  // unknown parts change nothing
  };
  for (const auto& row : rows) {
    ZTString path(row.path);
    EXPECT_EQ(ZTFileSpec::removePart(row.part, path).getCode(), row.code) << narrow(row.path) << " part " << row.part;
    EXPECT_EQ(narrow(path.c_str()), narrow(row.after)) << narrow(row.path) << " part " << row.part;
  }
}

TEST(ZTFileSpec, SeparatorHelpers) {
  const struct {
    const char16_t* in;
    const char16_t* collapsed;
  } rows[] = {{u"C:\\\\a\\\\\\b", u"C:\\a\\b"}, {u"\\\\srv\\\\x", u"\\\\srv\\x"}, {u"\\\\\\\\srv", u"\\\\srv"}, {u"", u""}};
  for (const auto& row : rows) {
    ZTString s(row.in);
    ASSERT_FALSE(ZTFileSpec::collapseBackslashes(s).isError());
    EXPECT_EQ(narrow(s.c_str()), narrow(row.collapsed)) << narrow(row.in);
  }
  ZTString a(u"C:\\a"), b(u"C:\\a\\");
  ZTFileSpec::addTrailingBackslash(a);
  ZTFileSpec::addTrailingBackslash(b);
  EXPECT_EQ(narrow(a.c_str()), "C:\\a\\");
  EXPECT_EQ(narrow(b.c_str()), "C:\\a\\");
}

TEST(ZTFileSpec, ComparePaths) {
  const struct {
    const char16_t* a;
    const char16_t* b;
    int32_t result;
  } rows[] = {
      {u"", u"", 1},           {u"C:\\A", u"c:\\a", 1},   {u"", u"C:\\", 0},        {u"C:\\", u"", 0},
      {u"C:\\a\\b", u"c:\\A", 3}, {u"C:\\a", u"C:\\A\\b", 2}, {u"C:\\a", u"D:\\a", 0},
  };
  for (const auto& row : rows)
    EXPECT_EQ(ZTFileSpec::comparePaths(row.a, row.b), row.result) << narrow(row.a) << " / " << narrow(row.b);
}

}  // namespace

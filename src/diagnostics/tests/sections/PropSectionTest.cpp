#include "diagnostics/sections/PropSection.h"

#include <gtest/gtest.h>

#include "diagnostics/report/XmlBuffer.h"
#include "diagnostics/tests/DiagnosticsTestSupport.h"

namespace {

TEST(PropSectionTest, FindOrCreateKeepsTheFirstImageAndTellsCaseApart) {
  PropSectionContainer container;
  auto first = container.findOrCreate(u"Disks", 4);
  EXPECT_EQ(container.findOrCreate(u"Disks", 9), first);
  EXPECT_EQ(first->getImage(), 4);
  auto other = container.findOrCreate(u"disks", 1);
  EXPECT_NE(other, first);
  EXPECT_EQ(container.count(), 2u);
  EXPECT_EQ(container.find(u"DISKS"), nullptr);
  EXPECT_EQ(container.at(1), other);
  EXPECT_EQ(container.at(2), nullptr);
}

TEST(PropSectionTest, WritesTitlesRowsAndUntitledCells) {
  PropSection section(u"S", 3);
  section.addTitles({u"A", u"B"});
  section.addRow({u"1", u"2", u"3"});
  ZTWideBuffer buffer;
  {
    XmlBuffer root(u"R", &buffer);
    section.writeXml(root, u"Category", u"CategoryItem");
  }
  EXPECT_EQ(diagtest::units(buffer),
            u"\r\n<R>\r\n <Category Name=\"S\" Image=\"3\">\r\n  <Titles>\r\n   <TitleItem>A</TitleItem>\r\n"
            u"   <TitleItem>B</TitleItem>\r\n  </Titles>\r\n  <CategoryItemList>\r\n"
            u"   <CategoryItem Title=\"A\">1</CategoryItem>\r\n   <CategoryItem Title=\"B\">2</CategoryItem>\r\n"
            u"   <CategoryItem Title=\"\">3</CategoryItem>\r\n  </CategoryItemList>\r\n </Category>\r\n</R>");
}

TEST(PropSectionTest, SectionWithoutRowsHasOnlyTitles) {
  PropSection section(u"S", 0);
  ZTWideBuffer buffer;
  {
    XmlBuffer root(u"R", &buffer);
    section.writeXml(root, u"Category", u"CategoryItem");
  }
  EXPECT_EQ(diagtest::units(buffer), u"\r\n<R>\r\n <Category Name=\"S\" Image=\"0\">\r\n  <Titles></Titles>\r\n </Category>\r\n</R>");
}

TEST(PropSectionTest, TextFormAndItsLength) {
  PropSection section(u"Name", 0);
  section.addTitles({u"T1", u"T2"});
  section.addRow(u"a", u"b");
  section.addRow({u"c"});
  ZTString text;
  section.appendText(text);
  EXPECT_EQ(std::u16string(text.c_str()), u"[Name]\r\nT1T2\r\nab\r\nc\r\n");
  EXPECT_EQ(section.textLength(), text.length());
  section.clear();
  EXPECT_TRUE(section.titles().empty());
  EXPECT_TRUE(section.rows().empty());
}

}  // namespace

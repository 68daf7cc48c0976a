// File-transfer records and commands: the command frame form, descriptor accessors, records
// viewed after a trip through XML, and the checks on paths and names from the peer.
#include <gtest/gtest.h>

#include "transfer/pipe/DataPipeDefs.h"
#include "transfer/records/FileTransferCommand.h"
#include "transfer/records/FileTransferNotification.h"

namespace {

using namespace ftcmd;
namespace ftn = FileTransferNotification;

// Checks the data that two file-transfer ends exchange, without any pipe or session. Commands are
// built into byte frames and their payload is read back; descriptors and notification records go
// through XML and must return with the same members. The last test feeds folder paths and file
// names, as a peer could send them, to the two functions that decide whether they may be used.
TEST(RecordsAndCommandsTest, CommandWithEmptyPayloadIsTenBytes) {
  ZTMemBlockPtr frame;
  ASSERT_FALSE(buildCommand(kHello, ZTString(), frame).isError());
  EXPECT_EQ(std::vector<uint8_t>(frame->data(), frame->data() + frame->size()),
            (std::vector<uint8_t>{70, 0, 0, 0, 5, 0, 0, 0, 1, 0}));
  ASSERT_FALSE(buildCommand(kHello, u"12", frame).isError());
  // The command byte is followed by two big-endian lengths: 7 counts everything after it, which is
  // the 4 bytes of the second length plus 3, and 3 counts the two characters and the closing zero.
  // The frame is 1 + 4 + 7 = 12 bytes.
  EXPECT_EQ(std::vector<uint8_t>(frame->data(), frame->data() + frame->size()),
            (std::vector<uint8_t>{70, 0, 0, 0, 7, 0, 0, 0, 3, '1', '2', 0}));
  // Skips the command byte and the first length, 5 bytes in all, because readPayload starts at the
  // text's own length.
  auto payload = std::make_shared<ZTMemBlock>(frame->data() + 5, frame->size() - 5);
  ZTString text;
  ASSERT_FALSE(readPayload(payload, text).isError());
  EXPECT_EQ(datapipe::toUtf8(text), "12");
  // Three bytes cannot hold the four-byte length, so the read must fail instead of running past
  // the block.
  EXPECT_TRUE(readPayload(std::make_shared<ZTMemBlock>(frame->data() + 5, 3), text).isError());
}

TEST(RecordsAndCommandsTest, DescriptorAccessorsAndDefaults) {
  CFileDescriptor d;
  EXPECT_EQ(d.getJobId(), -1);
  EXPECT_EQ(d.getCookie(), -1);
  EXPECT_FALSE(d.isFolder());
  EXPECT_EQ(d.getSize(), 0u);
  EXPECT_TRUE(d.getSourceFolder().empty());
  d.setSourceFolder(u"C:\\");
  EXPECT_EQ(datapipe::toUtf8(d.getSourceFolder()), "C:\\");
  // A missing closing backslash is added, while "C:\" above, which already ends in one, stays as
  // it is.
  d.setSourceFolder(u"C:\\Data");
  EXPECT_EQ(datapipe::toUtf8(d.getSourceFolder()), "C:\\Data\\");
  // The cast keeps the low 32 bits: 5 * 2^32 + 7 becomes 7.
  d.setSize(static_cast<uint32_t>((5ull << 32) + 7));
  EXPECT_EQ(d.getSize(), 7u);
  d.setJobId(11);
  d.setIsFolder(true);
  CFileDescriptor back;
  ASSERT_FALSE(back.fromXml(d.toXml().c_str()).isError());
  EXPECT_EQ(back.getJobId(), 11);
  EXPECT_TRUE(back.isFolder());
  EXPECT_EQ(back.fromXml(nullptr).getCode(), ZTError::ePreconditionFailed);
}

TEST(RecordsAndCommandsTest, RecordReadBackAfterXmlHasExactlyTheSendersMembers) {
  CFileTransferStatusInfo status;
  ftn::setFileName(status, u"a.txt");
  // Both byte counts exceed 4,294,967,295, so a member cut to 32 bits on the way through XML would
  // show.
  ftn::setBytesSent(status, 5000000000ll);
  ftn::setSendCookie(status, 16);
  ftn::setTotalBytes(status, 6000000000ll);
  ftn::setNumFilesSent(status, 2);
  ftn::setReceiving(status, true);
  ZTString xml;
  status.toXML(xml);
  ZTContainer plain;
  ASSERT_FALSE(plain.fromXML(xml).isError());
  CFileTransferStatusInfo seen(plain);
  // Six setters gave six members; wrapping the plain container must not add defaults of its own.
  EXPECT_EQ(seen.memberCount(), 6u);
  EXPECT_EQ(ftn::getBytesSent(seen), 5000000000ll);
  EXPECT_EQ(ftn::getSendCookie(seen), 16);
  EXPECT_TRUE(ftn::isReceiving(seen));
  EXPECT_EQ(ftn::getErrorType(seen), 0);  // missing: logged, 0
  EXPECT_EQ(CFileTransferErrorInfo().memberCount(), 0u);
  CFileTransferSetDirectoryInfo offer;
  ZTContainer entry;
  ftn::setIsFolder(entry, true);
  ftn::setFullPath(entry, u"C:\\x");
  ftn::setFileEntries(offer, {entry, entry});
  EXPECT_EQ(ftn::getFileEntries(offer).size(), 2u);
}

// The length is explicit because one path contains a zero character, where a search for the
// terminator would stop early.
struct PathCase {
  const char16_t* path;
  size_t length;
  bool safe;
};

TEST(RecordsAndCommandsTest, PeerFolderPathsAreCheckedComponentByComponent) {
  // Both slashes separate components and one closing separator is allowed. Refused are "." and
  // "..", an empty component in the middle, a leading separator, a colon and control characters.
  // An empty path passes.
  const PathCase cases[] = {
      {u"", 0, true},          {u"a\\", 2, true},         {u"a\\b\\", 4, true},     {u"a/b", 3, true},
      {u"..\\x", 4, false},    {u"../x", 4, false},       {u"a\\..\\..\\b", 10, false}, {u"C:\\x", 4, false},
      {u"\\\\s\\x", 5, false}, {u"/etc/x", 6, false},     {u".", 1, false},         {u"a\\.\\b", 5, false},
      {u"a\\\\b", 4, false},   {u"a\0b", 3, false},       {u"a\x01", 2, false},     {u"x:y", 3, false},
  };
  for (const PathCase& c : cases) {
    std::vector<std::string> parts;
    EXPECT_EQ(splitPeerFolder(std::u16string_view(c.path, c.length), parts), c.safe)
        << datapipe::toUtf8(ZTString(c.path));
  }
  std::vector<std::string> parts;
  // The closing backslash yields no empty third part.
  ASSERT_TRUE(splitPeerFolder(u"top\\inner\\", parts));
  EXPECT_EQ(parts, (std::vector<std::string>{"top", "inner"}));
  std::string name;
  EXPECT_TRUE(isSafePeerName(u"report.pdf", name));
  EXPECT_EQ(name, "report.pdf");
  // A name is a single component, so separators are refused here, and so is the empty text that
  // passes as a folder.
  for (std::u16string_view bad : {u"", u"..", u"a\\b", u"a/b", u"C:", u"."}) EXPECT_FALSE(isSafePeerName(bad, name));
  // 300 harmless letters, so only the length can be the reason for the refusal.
  EXPECT_FALSE(isSafePeerName(std::u16string(300, u'n'), name));
}

}  // namespace

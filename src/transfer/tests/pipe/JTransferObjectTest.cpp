// Transfer objects on their own: descriptions on the wire, the caps on what a peer may make this
// end write, free space, attributes, links; and the pipe's frames checked by tools outside the
// code (Python's zlib, md5sum).
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "pal/files/PalTree.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"
#include "transfer/tests/pipe/PipeTestSupport.h"

namespace {

using namespace datapipe;

// A receiving object made from the description a sending object writes.
JTransferObjectPtr received(const JTransferObject& from) {
  // Both objects use this one block: the description is written in full before the reader is put
  // on it.
  ZTMemBlock block;
  ZTMemWriter w(&block);
  EXPECT_FALSE(from.WriteDescription(w).isError());
  auto object = std::make_shared<JTransferObject>();
  ZTMemReader r(&block);
  EXPECT_FALSE(object->ReadDescription(r).isError());
  return object;
}

// A description of a file of `size` bytes named `name`, as a peer might send it.
JTransferObjectPtr announced(uint64_t size, const char16_t* name, uint32_t flags = kFlagFile, uint32_t attributes = 1) {
  // The fields have no tags, so their order and widths must be those ReadDescription expects:
  // flags, a 32-bit number, the 64-bit size, attributes, the 64-bit time and the name.
  ZTMemBlock block;
  ZTMemWriter w(&block);
  w.writeUInt32(flags);
  w.writeUInt32(9);
  w.writeUInt64(size);
  w.writeUInt32(attributes);
  w.writeUInt64(1500000000);
  w.writeString(name);
  auto object = std::make_shared<JTransferObject>();
  ZTMemReader r(&block);
  EXPECT_FALSE(object->ReadDescription(r).isError());
  return object;
}

TEST(JTransferObjectTest, FileDescriptionTravelsWithSizeTimeAndName) {
  tvqtest::TempFolder folder;
  folder.write("n.txt", {1, 2, 3});
  // Removing write permission is what makes the sender report the read-only attribute checked
  // below.
  ASSERT_TRUE(tvqtest::shellRun("touch -m -d @1234567890 " + folder.file("n.txt") + " && chmod a-w " + folder.file("n.txt")));
  JTransferObject source;
  ASSERT_FALSE(source.InitSender(ZTString(folder.file("n.txt").c_str()), 0x40).isError());
  auto copy = received(source);
  EXPECT_TRUE(copy->IsValidReceiver());
  EXPECT_FALSE(copy->IsMemory());
  EXPECT_EQ(copy->Size(), 3u);
  EXPECT_EQ(toUtf8(copy->Name()), "n.txt");
  // 0x40 is what the caller passed in; the sending object added 0x200 itself.
  EXPECT_EQ(copy->Flags(), 0x240u);
  // The time travels in another unit, so it is converted back to seconds before it is compared
  // with the value given to touch.
  EXPECT_EQ(secondsFromFileTime(copy->LastWriteTime()), 1234567890u);
  EXPECT_EQ(copy->Attributes(), JTransferObject::kAttrReadOnly);
  EXPECT_EQ(copy->ObjectId(), source.ObjectId());
}

TEST(JTransferObjectTest, EmptyFileIsCompleteAtOnce) {
  auto object = announced(0, u"e");
  // No content will follow a size of zero, so the object must count as complete without a single
  // write.
  EXPECT_TRUE(object->IsComplete());
}

TEST(JTransferObjectTest, LinksAndFoldersAreNotSent) {
  tvqtest::TempFolder folder;
  folder.write("real", {1});
  // The link points to a file that exists, so the refusal is for being a link and not for a
  // missing target.
  ASSERT_TRUE(tvqtest::shellRun("ln -s " + folder.file("real") + " " + folder.file("link")));
  JTransferObject link, dir;
  EXPECT_TRUE(link.InitSender(ZTString(folder.file("link").c_str()), 0).isError());
  EXPECT_TRUE(dir.InitSender(ZTString(folder.path().c_str()), 0).isError());
  // An empty path is refused as well, and the same object can be tried again after a failed start.
  EXPECT_TRUE(link.InitSender(ZTString(), 0).isError());
}

TEST(JTransferObjectTest, ContentPastTheAnnouncedSizeIsRefused) {
  tvqtest::TempFolder folder;
  auto object = announced(4, u"a.bin");
  ASSERT_TRUE(object->SetDstFilePath(ZTString((folder.path() + "/a.bin").c_str())));
  ASSERT_FALSE(object->Open().isError());
  const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
  uint32_t done = 0;
  // Six bytes are offered for an announced size of four. The first four are written and counted in
  // done, and the error stands for the two left over.
  EXPECT_EQ(object->Write(bytes, 6, done).getCode(), ZTError::eBadFormat);
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(object->BytesWritten(), 4u);
  // The object is full now, so even a single byte is refused and the count stays at four.
  EXPECT_EQ(object->Write(bytes, 1, done).getCode(), ZTError::eBadFormat);
  EXPECT_EQ(object->BytesWritten(), 4u);
}

TEST(JTransferObjectTest, SizeUnknownAndMemoryObjectsAreCapped) {
  auto unknown = announced(0, u"u", kFlagFile | kFlagSizeUnknown);
  // The size field is zero here as well, but the flag says it means nothing. Without that
  // distinction the object would pass for a finished empty file.
  EXPECT_TRUE(unknown->IsSizeUnknown());
  EXPECT_FALSE(unknown->IsComplete());
  // A memory block bigger than the cap is not taken.
  ZTMemBlock block;
  ZTMemWriter w(&block);
  w.writeUInt32(kFlagMemory);
  w.writeUInt32(1);
  // About 4 GiB. A memory object's size is a 32-bit field, and the refusal must come while the
  // description is read, before any content.
  w.writeUInt32(0xFFFFFFF0u);
  JTransferObject huge;
  ZTMemReader r(&block);
  EXPECT_EQ(huge.ReadDescription(r).getCode(), ZTError::eBadFormat);
  EXPECT_FALSE(huge.IsValid());
  tvqtest::TempFolder folder;
  ASSERT_TRUE(unknown->SetDstFilePath(ZTString((folder.path() + "/u").c_str())));
  ASSERT_FALSE(unknown->Open().isError());
  std::vector<uint8_t> chunk(1 << 20, 0x11);
  uint32_t done = 0;
  ZTResult last;
  // Offers at most 65 MiB in steps of 1 MiB and stops at the first error. The cap has to lie below
  // 65 MiB for the error to come; raising it means raising the loop's limit too.
  for (int i = 0; i < 65 && !last.isError(); ++i) last = unknown->Write(chunk.data(), uint32_t(chunk.size()), done);
  EXPECT_EQ(last.getCode(), ZTError::eBadFormat);
  // Writing stops exactly at the cap.
  EXPECT_EQ(unknown->BytesWritten(), JTransferObject::kMaxUnsizedBytes);
}

TEST(JTransferObjectTest, NotEnoughFreeSpaceIsDiskFull) {
  tvqtest::TempFolder folder;
  // 2 to the power of 60 bytes, more than the disk under a temporary folder can have free.
  auto object = announced(1ull << 60, u"huge.bin");
  ASSERT_TRUE(object->SetDstFilePath(ZTString((folder.path() + "/huge.bin").c_str())));
  EXPECT_EQ(object->Open().getCode(), ZTError::eDiskFull);
  std::vector<std::string> names;
  // The space is checked before anything is created, so the refused Open() leaves no temporary
  // file.
  ASSERT_TRUE(pal::listFolder(folder.path(), names));
  EXPECT_TRUE(names.empty());
}

TEST(JTransferObjectTest, OnlyReadOnlyOfTheSendersAttributesApplies) {
  tvqtest::TempFolder folder;
  // The first round sets just the read-only bit, the second each bit except that one. The second
  // must leave an ordinary writable file, so the other bits have no effect.
  for (uint32_t attributes : {JTransferObject::kAttrReadOnly, 0xFFFFFFFFu & ~JTransferObject::kAttrReadOnly}) {
    auto object = announced(0, u"r", kFlagFile, attributes);
    ASSERT_TRUE(object->SetDstFilePath(ZTString((folder.path() + "/r").c_str())));
    ASSERT_FALSE(object->Open().isError());
    uint8_t digest[16];
    // The object is empty, so this is the digest of no bytes. Giving it back as the peer's digest
    // makes the two match, which completion needs before the file appears under its name.
    ASSERT_FALSE(object->GetDigest(digest, 16).isError());
    ASSERT_FALSE(object->SetPeerDigest(digest, 16).isError());
    ASSERT_FALSE(object->HandleTransferComplete().isError());
    std::string mode;
    ASSERT_TRUE(tvqtest::shellOutput("stat -c %a " + folder.file("r"), mode));
    EXPECT_EQ(mode, attributes == JTransferObject::kAttrReadOnly ? "444\n" : "644\n");
    // Removes the result so that the next round does not meet a read-only file at the same path.
    EXPECT_TRUE(tvqtest::shellRun("rm -f " + folder.file("r")));
  }
}

TEST(JTransferObjectTest, ObjectIdsComeFromOneCounter) {
  const uint32_t first = JTransferObject::NextObjectId();
  // Holds as long as nothing else takes an id between the two calls.
  EXPECT_EQ(JTransferObject::NextObjectId(), first + 1);
}

// The data frames of one file, joined, inflate with Python's zlib to the file, and the digest
// the sender reports is the one md5sum computes.
TEST(JTransferObjectTest, FramesCheckedOutsideTheCode) {
  tvqtest::TempFolder from{"tvq-xcheck-from"}, to{"tvq-xcheck-to"};
  std::vector<uint8_t> content(300000);
  std::mt19937 random(5);
  // Each third byte is the low byte of its position, the others are random values from 0 to 6.
  // That compresses well but not to almost nothing.
  for (size_t i = 0; i < content.size(); ++i) content[i] = i % 3 ? uint8_t(random() % 7) : uint8_t(i);
  from.write("c.bin", content);
  pipetest::PipePair pair;
  // Packets are recorded on the thread that sends them while the test reads the results on its
  // own.
  std::mutex mutex;
  std::vector<uint8_t> joined, digest;
  pair.streamA->onSend = [&](std::vector<uint8_t>& packet) {
    std::lock_guard<std::mutex> lock(mutex);
    // Drops the five-byte header of each data frame. What is left forms one zlib stream running
    // across the frames, so the order of sending must be kept.
    if (packet[0] == eCmdData) joined.insert(joined.end(), packet.begin() + 5, packet.end());
    // The verdict has 5 bytes of header, 8 more, and then the digest at offsets 13 to 28.
    if (packet[0] == eCmdAlertReceiver && packet.size() == 29) digest.assign(packet.begin() + 13, packet.end());
  };
  ASSERT_TRUE(pair.open());
  JDataPipe* b = pair.b.get();
  const std::string folder = to.path();
  pair.eventsB.onEvent = [b, folder](const ZTPipeEvent& e) {
    if (e.code != DPX_RECEIVE_REQUEST) return;
    e.object->SetDstFilePath(ZTString((folder + "/c.bin").c_str()));
    b->AcceptPushRequest(true, true, 0);
  };
  auto object = std::make_shared<JTransferObject>();
  ASSERT_FALSE(object->InitSender(ZTString(from.file("c.bin").c_str()), 0).isError());
  ASSERT_FALSE(pair.a->Send(object, 16).isError());
  // The receiver finishes only after the verdict, so by now both the content and the digest have
  // been recorded.
  ASSERT_TRUE(pair.eventsB.waitFor(DPX_DONE));
  std::lock_guard<std::mutex> lock(mutex);
  from.write("joined.z", joined);
  std::string out;
  // decompress() raises an error if the stream is cut short, so this also proves that the sender
  // ended it properly.
  ASSERT_TRUE(tvqtest::python("import sys,zlib; d=zlib.decompress(open(sys.argv[1],\"rb\").read()); "
                              "open(sys.argv[2],\"wb\").write(d); print(len(d))",
                              {from.file("joined.z"), from.file("inflated")}, out));
  EXPECT_EQ(out, "300000\n");
  EXPECT_EQ(from.read("inflated"), content);
  std::string md5;
  // md5sum prints the digest and then the file name; cut keeps the 32 hex digits and ends the
  // line.
  ASSERT_TRUE(tvqtest::shellOutput("md5sum " + from.file("c.bin") + " | cut -c1-32", md5));
  std::string hex;
  for (uint8_t byte : digest) {
    const char* digits = "0123456789abcdef";
    // The high half of the byte comes first, as md5sum prints it: 0xA3 becomes a3.
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  EXPECT_EQ(hex + "\n", md5);
  EXPECT_EQ(to.read("c.bin"), content);
}

}  // namespace

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "codecs/base/ZTCodecVectors.h"
#include "codecs/mpc/ZTMPCColourCache.h"
#include "codecs/mpc/ZTMPCTileCoder.h"
#include "codecs/mpc/ZTMPCTileModelInternal.h"

namespace {

struct Stream {
  std::vector<uint8_t> bytes;
  size_t read = 0;
};

int32_t toStream(void* user, const uint8_t* bytes, int32_t count) {
  auto* s = static_cast<Stream*>(user);
  s->bytes.insert(s->bytes.end(), bytes, bytes + count);
  return count;
}

int32_t fromStream(void* user, uint8_t* buffer, int32_t count) {
  auto* s = static_cast<Stream*>(user);
  const size_t n = std::min<size_t>(count, s->bytes.size() - s->read);
  std::memcpy(buffer, s->bytes.data() + s->read, n);
  s->read += n;
  return static_cast<int32_t>(n);
}

enum class Content { flat, stripes, noise, text };

// Pixel values of a test tile; for 8-bit tiles the low byte is the palette index.
uint32_t valueAt(Content content, uint32_t x, uint32_t y, std::mt19937& random) {
  switch (content) {
    case Content::flat:
      return 0x00336699;
    case Content::stripes:
      return (x / 3 + y / 2) % 3 == 0 ? 0x00FF0000 : (y % 4 == 0 ? 0x000000FF : 0x00E0E0E0);
    case Content::noise:
      return random() & 0x00FFFFFF;
    case Content::text: {
      const bool ink = (y % 10 > 1 && y % 10 < 8) && ((x % 6 == 1) || (y % 10 == 4 && x % 12 < 5));
      return ink ? 0x00101010 : ((x / 24 + y / 16) % 2 ? 0x00FFFFFF : 0x00F0F0F0);
    }
  }
  return 0;
}

std::vector<uint8_t> makeTile(uint32_t depth, uint32_t w, uint32_t h, Content content) {
  std::mt19937 random(w * 131 + h);
  const uint32_t bpp = depth / 8;
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * bpp);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t v = valueAt(content, x, y, random);
      if (depth == 8) {
        pixels[y * w + x] = static_cast<uint8_t>(v ^ (v >> 8) ^ (v >> 16));
      } else {
        std::memcpy(&pixels[(y * w + x) * 4], &v, 4);
      }
    }
  }
  return pixels;
}

ZTMPCPixelFormat formatOf(uint32_t depth) {
  return depth == 8 ? ZTMPCPixelFormat::eightBit() : ZTMPCPixelFormat::thirtyTwo(0xff0000, 0xff00, 0xff, 16, 8, 0);
}

std::string name(uint32_t depth, uint32_t w, uint32_t h, int content) {
  return std::to_string(depth) + "-bit " + std::to_string(w) + "x" + std::to_string(h) + " content " +
         std::to_string(content);
}

// The tile through the tile encoder into `stream`, and decoded from it back to the same pixels.
void roundTrip(uint32_t depth, uint32_t w, uint32_t h, const std::vector<uint8_t>& tile, const std::string& what,
               Stream& stream) {
  const uint32_t stride = w * depth / 8;
  ZTMPCTileEncoder encoder(formatOf(depth));
  encoder.setSink(toStream, &stream);
  encoder.encode(w, h, tile.data(), stride);
  ASSERT_EQ(encoder.end(), 0) << what;
  std::vector<uint8_t> back(tile.size(), 0xEE);
  ZTMPCTileDecoder decoder(formatOf(depth));
  decoder.setSource(fromStream, &stream);
  ASSERT_TRUE(decoder.decode(w, h, back.data(), stride)) << what;
  ASSERT_EQ(back, tile) << what;
}

TEST(ZTMPCTileCoderTest, TilesRoundTripExactly) {
  const std::pair<uint32_t, uint32_t> shapes[] = {{1, 1}, {1, 64}, {96, 1}, {13, 9}, {96, 64}};
  for (uint32_t depth : {8u, 32u}) {
    for (const auto& [w, h] : shapes) {
      for (Content content : {Content::flat, Content::stripes, Content::noise, Content::text}) {
        Stream stream;
        ASSERT_NO_FATAL_FAILURE(
            roundTrip(depth, w, h, makeTile(depth, w, h, content), name(depth, w, h, static_cast<int>(content)), stream));
      }
    }
  }
}

// Rows of masked words coded in place give the bytes of the copying path, and decode in place
// to the same words.
TEST(ZTMPCTileCoderTest, WordsInPlaceCodeAsTheCopiedRows) {
  const std::pair<uint32_t, uint32_t> shapes[] = {{1, 1}, {96, 1}, {13, 9}, {96, 64}};
  for (const auto& [w, h] : shapes) {
    for (Content content : {Content::flat, Content::stripes, Content::noise, Content::text}) {
      const std::vector<uint8_t> tile = makeTile(32, w, h, content);
      std::vector<uint32_t> words(static_cast<size_t>(w) * h);
      std::memcpy(words.data(), tile.data(), tile.size());
      Stream copied, inPlace;
      for (Stream* stream : {&copied, &inPlace}) {
        ZTMPCTileModel model(formatOf(32));
        ZTElsEncoder els;
        els.start(toStream, stream);
        ZTMPCWriteBits bits{els};
        if (stream == &copied) {
          model.codeImage(bits, w, h, const_cast<uint8_t*>(tile.data()), w * 4);
        } else {
          model.codeWords(bits, w, h, words.data());
        }
        ASSERT_EQ(els.flush(), 0);
      }
      const std::string what = name(32, w, h, static_cast<int>(content));
      ASSERT_EQ(inPlace.bytes, copied.bytes) << what;
      std::vector<uint32_t> back(words.size(), 0xEEEEEEEEu);
      ZTMPCTileModel model(formatOf(32));
      ZTElsDecoder els;
      ASSERT_EQ(els.start(fromStream, &inPlace), 0);
      ZTMPCReadBits bits{els};
      ASSERT_TRUE(model.codeWords(bits, w, h, back.data())) << what;
      ASSERT_EQ(back, words) << what;
    }
  }
}

// Rows that repeat the row above except for a stretch of another colour at a random place and of
// random length: the run-above step stops at every position relative to the run above's end.
std::vector<uint8_t> makeEditedRows(uint32_t w, uint32_t h, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint32_t> words(static_cast<size_t>(w) * h, 0x00FFFFFF);
  const uint32_t colours[] = {0x00FFFFFF, 0x00000000, 0x00E0E0E0, 0x00336699};
  for (uint32_t y = 1; y < h; ++y) {
    std::memcpy(&words[y * w], &words[(y - 1) * w], w * 4);
    for (int edits = 0; edits < 2; ++edits) {
      const uint32_t from = random() % w, length = 1 + random() % (random() % 2 ? 4 : 40);
      const uint32_t colour = colours[random() % 4];
      for (uint32_t x = from; x < std::min(w, from + length); ++x) words[y * w + x] = colour;
    }
  }
  std::vector<uint8_t> pixels(words.size() * 4);
  std::memcpy(pixels.data(), words.data(), pixels.size());
  return pixels;
}

// The vector and scalar paths of the tile model code the same bytes and decode the same pixels.
TEST(ZTMPCTileCoderTest, VectorAndScalarPathsCodeAlike) {
  const std::pair<uint32_t, uint32_t> shapes[] = {{13, 9}, {96, 64}, {37, 40}};
  for (const auto& [w, h] : shapes) {
    for (uint32_t seed = 0; seed < 6; ++seed) {
      const std::vector<uint8_t> tile =
          seed < 4 ? makeTile(32, w, h, static_cast<Content>(seed)) : makeEditedRows(w, h, seed);
      Stream streams[2];
      std::vector<uint8_t> back[2];
      for (int scalar = 0; scalar < 2; ++scalar) {
        ztCodecsAllowVectors(scalar == 0);
        ZTMPCTileEncoder encoder(formatOf(32));
        encoder.setSink(toStream, &streams[scalar]);
        encoder.encode(w, h, tile.data(), w * 4);
        EXPECT_EQ(encoder.end(), 0);
        back[scalar].assign(tile.size(), 0xEE);
        ZTMPCTileDecoder decoder(formatOf(32));
        decoder.setSource(fromStream, &streams[scalar]);
        EXPECT_TRUE(decoder.decode(w, h, back[scalar].data(), w * 4));
      }
      ztCodecsAllowVectors(true);
      const std::string what = name(32, w, h, static_cast<int>(seed));
      EXPECT_EQ(streams[0].bytes, streams[1].bytes) << what;
      EXPECT_EQ(back[0], tile) << what;
      EXPECT_EQ(back[1], tile) << what;
    }
  }
}

// Stretches of rows equal to the row above (one colour, or runs of a few), each ended by a row
// that differs somewhere, so that a decoder meets the change at every kind of the row's decisions.
std::vector<uint8_t> makeRepeatedStretches(uint32_t depth, uint32_t w, uint32_t h, uint32_t seed) {
  std::mt19937 random(seed);
  const uint32_t colours[] = {0x00FFFFFF, 0x00000000, 0x00E0E0E0, 0x00336699};
  std::vector<uint32_t> words(static_cast<size_t>(w) * h);
  uint32_t repeats = 0;
  for (uint32_t y = 0; y < h; ++y) {
    uint32_t* row = &words[static_cast<size_t>(y) * w];
    if (y > 0) std::memcpy(row, row - w, w * 4);
    if (y > 0 && repeats > 0) {
      --repeats;
      continue;
    }
    if (y == 0 || random() % 3 == 0) {
      const uint32_t longest = random() % 2 ? 3 : w;
      for (uint32_t x = 0; x < w;) {
        const uint32_t colour = colours[random() % 4], end = std::min<uint32_t>(w, x + 1 + random() % longest);
        for (; x < end; ++x) row[x] = colour;
      }
    } else {
      const uint32_t from = random() % w, colour = colours[random() % 4];
      const uint32_t end = std::min<uint32_t>(w, from + 1 + random() % 8);
      for (uint32_t x = from; x < end; ++x) row[x] = colour;
    }
    repeats = random() % 12;
  }
  std::vector<uint8_t> pixels(words.size() * depth / 8);
  for (size_t i = 0; i < words.size(); ++i) {
    if (depth == 8) {
      pixels[i] = static_cast<uint8_t>(words[i] ^ (words[i] >> 8) ^ (words[i] >> 16));
    } else {
      std::memcpy(&pixels[i * 4], &words[i], 4);
    }
  }
  return pixels;
}

// Rows that repeat the two above them are coded by the decisions of the last such row: the bytes
// are the format's (those of the model taking every step) and decode to the rows.
TEST(ZTMPCTileCoderTest, RepeatedRowsRoundTripInTheFormatsBytes) {
  const std::pair<uint32_t, uint32_t> shapes[] = {{96, 64}, {37, 40}, {5, 30}, {4, 20}};
  uint64_t digest = 0xcbf29ce484222325ull;
  for (uint32_t depth : {8u, 32u}) {
    for (const auto& [w, h] : shapes) {
      for (uint32_t seed = 0; seed < 8; ++seed) {
        Stream stream;
        ASSERT_NO_FATAL_FAILURE(roundTrip(depth, w, h, makeRepeatedStretches(depth, w, h, seed),
                                          name(depth, w, h, static_cast<int>(seed)), stream));
        for (uint8_t byte : stream.bytes) digest = (digest ^ byte) * 0x100000001b3ull;
      }
    }
  }
  // The bytes of the model before the trace was kept, for all of the streams above.
  EXPECT_EQ(digest, 0x635dea2f07a76047ull);
}

// Flat screen content costs a small fraction of its raw size.
TEST(ZTMPCTileCoderTest, ScreenContentCompresses) {
  const std::vector<uint8_t> tile = makeTile(32, 96, 64, Content::text);
  Stream stream;
  ZTMPCTileEncoder encoder(formatOf(32));
  encoder.setSink(toStream, &stream);
  encoder.encode(96, 64, tile.data(), 96 * 4);
  encoder.end();
  EXPECT_LT(stream.bytes.size(), tile.size() / 20);
}

// Two images through one object share contexts and cache, as the lossy tile's key image and
// synthetic layer do.
TEST(ZTMPCTileCoderTest, ImagesInOneStreamShareTheirState) {
  const std::vector<uint8_t> a = makeTile(32, 1, 1, Content::flat);
  const std::vector<uint8_t> b = makeTile(32, 13, 9, Content::stripes);
  Stream stream;
  ZTMPCTileEncoder encoder(formatOf(32));
  encoder.setSink(toStream, &stream);
  encoder.encode(1, 1, a.data(), 4);
  encoder.encode(13, 9, b.data(), 13 * 4);
  encoder.end();
  std::vector<uint8_t> backA(4), backB(b.size());
  ZTMPCTileDecoder decoder(formatOf(32));
  decoder.setSource(fromStream, &stream);
  ASSERT_TRUE(decoder.decode(1, 1, backA.data(), 4));
  ASSERT_TRUE(decoder.decode(13, 9, backB.data(), 13 * 4));
  EXPECT_EQ(backA, a);
  EXPECT_EQ(backB, b);
}

// Garbage and cut streams: decoding ends, reports the failure, and writes only inside the rows.
TEST(ZTMPCTileCoderTest, DamagedStreamsStayInsideTheTile) {
  const std::vector<uint8_t> tile = makeTile(32, 96, 64, Content::text);
  Stream good;
  ZTMPCTileEncoder encoder(formatOf(32));
  encoder.setSink(toStream, &good);
  encoder.encode(96, 64, tile.data(), 96 * 4);
  encoder.end();
  std::mt19937 random(3);
  for (int round = 0; round < 40; ++round) {
    Stream bad = good;
    if (round % 2) {
      bad.bytes.resize(bad.bytes.size() * round / 40);
    } else {
      for (int i = 0; i < 1 + round; ++i) bad.bytes[random() % bad.bytes.size()] ^= static_cast<uint8_t>(1 + random() % 255);
    }
    for (uint32_t depth : {8u, 32u}) {
      const uint32_t rowBytes = 96 * depth / 8, stride = rowBytes + 16;
      std::vector<uint8_t> target(stride * 64, 0xEE);
      ZTMPCTileDecoder decoder(formatOf(depth));
      bad.read = 0;
      decoder.setSource(fromStream, &bad);
      decoder.decode(96, 64, target.data(), stride);
      for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t i = rowBytes; i < stride; ++i) ASSERT_EQ(target[y * stride + i], 0xEE) << "round " << round;
      }
    }
  }
}

TEST(ZTMPCTileCoderTest, CutStreamIsReportedAsFailed) {
  const std::vector<uint8_t> tile = makeTile(8, 96, 64, Content::noise);
  Stream stream;
  ZTMPCTileEncoder encoder(formatOf(8));
  encoder.setSink(toStream, &stream);
  encoder.encode(96, 64, tile.data(), 96);
  encoder.end();
  stream.bytes.resize(stream.bytes.size() / 2);
  std::vector<uint8_t> back(tile.size());
  ZTMPCTileDecoder decoder(formatOf(8));
  decoder.setSource(fromStream, &stream);
  EXPECT_FALSE(decoder.decode(96, 64, back.data(), 96));
}

TEST(ZTMPCColourCacheTest, InsertBeyondCapacityTakesOverTheOldestEntryWithItsContext) {
  ZTMPCColourCache cache;
  const uint32_t first = cache.insert(1000, 7);
  cache.context(first) = 42;
  for (uint32_t key = 1; key < ZTMPCColourCache::kEntries; ++key) cache.insert(20000 + key, key);
  EXPECT_TRUE(cache.hasKey(1000));
  const uint32_t reused = cache.insert(5000, 9);
  EXPECT_EQ(reused, first);
  EXPECT_EQ(cache.context(reused), 42);
  EXPECT_FALSE(cache.hasKey(1000));
  EXPECT_EQ(cache.first(5000), reused);
  EXPECT_EQ(cache.value(reused), 9u);
}

TEST(ZTMPCColourCacheTest, TouchedEntriesAreKeptAndListedNewestFirst) {
  ZTMPCColourCache cache;
  const uint32_t a = cache.insert(1, 10);
  const uint32_t b = cache.insert(1, 11);
  EXPECT_EQ(cache.first(1), b);
  EXPECT_EQ(cache.next(b), a);
  cache.touch(a);
  EXPECT_EQ(cache.first(1), a);
  for (uint32_t key = 2; key < ZTMPCColourCache::kEntries; ++key) cache.insert(key, key);
  // b is now the least recently used: the next insert takes it, a stays.
  EXPECT_EQ(cache.insert(9999, 1), b);
  EXPECT_EQ(cache.first(1), a);
  EXPECT_EQ(cache.next(a), ZTMPCColourCache::kNone);
}

// The cache's key map against a standard map: clustered keys (long probe runs, erasures inside
// them) and spread ones, up to the cache's number of entries.
TEST(ZTMPCTileCoderTest, KeyHeadsBehaveAsAMap) {
  for (uint32_t spread : {1u, 2048u, 0x9E3779B1u}) {
    std::mt19937 random(spread);
    ZTMPCKeyHeads heads;
    std::unordered_map<uint32_t, uint32_t> reference;
    for (int step = 0; step < 20000; ++step) {
      const uint32_t key = static_cast<uint32_t>(random() % 1500) * spread;
      if (random() % 3 == 0 || reference.size() >= ZTMPCColourCache::kEntries) {
        heads.erase(key);
        reference.erase(key);
      } else {
        const uint32_t value = random() % ZTMPCColourCache::kEntries;
        heads.set(key, value);
        reference[key] = value;
      }
      const uint32_t probe = static_cast<uint32_t>(random() % 1500) * spread;
      const auto found = reference.find(probe);
      ASSERT_EQ(heads.find(probe), found == reference.end() ? ZTMPCKeyHeads::kNone : found->second) << spread;
    }
    for (const auto& [key, value] : reference) ASSERT_EQ(heads.find(key), value);
  }
}

}  // namespace

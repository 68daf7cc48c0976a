/*
 * Tests the two-level cache of encoded tile packets. A grid position holds a few entries of its
 * own, and when it is full its oldest entry moves to a cache shared by the positions, from which a
 * lookup brings it back. The shared cache is bounded too and drops its oldest entry. Stub packets
 * are compared by pointer, and their use counts show whether the cache has let go of them.
 */
#include "screenshare/host/ZTTileCache.h"

#include <gtest/gtest.h>

namespace {

PacketFactory::Handle stub() { return std::make_shared<PacketFactory::StubPacket>(); }

// The fourth field is derived from the hash, so keys built with different hashes differ in two
// fields. The first test builds its keys directly in order to vary one field at a time.
ZTTileKey key(int32_t column, int32_t row, uint32_t hash) { return {column, row, hash, ~hash}; }

}  // namespace

TEST(ZTTileCacheTest, KeysDifferingInAnyFieldHashApartAndCompareUnequal) {
  const ZTTileKey base{1, 2, 3, 4};
  ZTTileKeyHash hash;
  for (const ZTTileKey& other : {ZTTileKey{2, 2, 3, 4}, ZTTileKey{1, 3, 3, 4}, ZTTileKey{1, 2, 4, 4},
                                 ZTTileKey{1, 2, 3, 5}}) {
    EXPECT_FALSE(other == base);
    EXPECT_NE(hash(other), hash(base));
  }
  EXPECT_EQ(hash(ZTTileKey{1, 2, 3, 4}), hash(base));
}

TEST(ZTTileCacheTest, AFullPositionPushesItsOldestEntryToTheSharedCacheAndGetsItBack) {
  ZTTileCache cache;
  // The last two arguments are the capacities: two entries per position and three in the shared
  // cache. Storing 10, 11 and 12 leaves 11 and 12 at the position and 10 in the shared cache.
  cache.rebuild(2, 2, 2, 3);
  auto a = stub(), b = stub(), c = stub();
  cache.store(key(1, 1, 10), a);
  cache.store(key(1, 1, 11), b);
  cache.store(key(1, 1, 12), c);
  EXPECT_EQ(cache.positionSize(1, 1), 2u);
  EXPECT_EQ(cache.sharedSize(), 1u) << "the oldest entry moved to the shared cache";
  EXPECT_EQ(cache.lookup(key(1, 1, 10)), a);
  EXPECT_EQ(cache.sharedSize(), 1u) << "the position's oldest (11) took its place";
  EXPECT_EQ(cache.lookup(key(1, 1, 11)), b);
  EXPECT_EQ(cache.lookup(key(1, 1, 12)), c);
  EXPECT_EQ(cache.lookup(key(0, 1, 12)), nullptr) << "keys are per position";
  EXPECT_EQ(cache.lookup(key(5, 0, 12)), nullptr) << "outside the grid";
}

TEST(ZTTileCacheTest, TheSharedCacheDropsItsOldestAndClearEmptiesEverything) {
  ZTTileCache cache;
  // Rows come first, then columns: one row and two columns, so column 1, row 0 lies inside the
  // grid. With room for one entry each, storing 2 pushes out 1, and storing 4 pushes 3 into the
  // shared cache, which drops 1.
  cache.rebuild(1, 2, 1, 1);
  auto a = stub(), b = stub(), c = stub();
  cache.store(key(0, 0, 1), a);
  cache.store(key(0, 0, 2), b);
  cache.store(key(1, 0, 3), c);
  cache.store(key(1, 0, 4), stub());
  EXPECT_EQ(cache.sharedSize(), 1u);
  EXPECT_EQ(cache.lookup(key(0, 0, 1)), nullptr) << "dropped from the full shared cache";
  EXPECT_EQ(cache.lookup(key(1, 0, 3)), c);
  // A count of 1 means that the test's own handle is the last one.
  EXPECT_EQ(a.use_count(), 1) << "a dropped entry lets go of its packet";
  auto replacement = stub();
  cache.store(key(1, 0, 3), replacement);
  EXPECT_EQ(cache.lookup(key(1, 0, 3)), replacement) << "storing a present key replaces its packet";
  cache.clear();
  EXPECT_EQ(cache.lookup(key(1, 0, 3)), nullptr);
  EXPECT_EQ(cache.sharedSize(), 0u);
  EXPECT_EQ(replacement.use_count(), 1);
}

TEST(ZTTileCacheTest, WithoutASharedCacheAFullPositionDropsItsOldest) {
  ZTTileCache cache;
  // A shared capacity of 0 leaves no second level, so the entry pushed out is released at once.
  cache.rebuild(1, 1, 1, 0);
  auto a = stub();
  cache.store(key(0, 0, 1), a);
  cache.store(key(0, 0, 2), stub());
  EXPECT_EQ(cache.lookup(key(0, 0, 1)), nullptr);
  EXPECT_EQ(a.use_count(), 1);
}

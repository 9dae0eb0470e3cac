// The transposition table: sizing, probing, the replacement rule, ageing and
// the conversion of mate scores.
#include <gtest/gtest.h>

#include "search/tt.h"

namespace {

// A key of the given cluster with the given 16-bit tag.
Key key_of(std::uint64_t cluster, std::uint16_t tag) { return (Key(tag) << 48) | cluster; }

TEST(TranspositionTable, ResizeGivesLargestPowerOfTwoOfClusters) {
  // 1 MB over 32768 clusters makes 32 bytes a cluster. 3 MB would hold 98304, which is rounded
  // down to 65536.
  const std::pair<std::size_t, std::size_t> cases[] = {{1, 32768}, {16, 524288}, {3, 65536}};
  for (auto [mb, clusters] : cases) {
    TranspositionTable tt;
    tt.resize(mb);
    EXPECT_EQ(tt.cluster_count(), clusters) << mb << " MB";
    // With the table on a 64-byte boundary, two 32-byte clusters fill a 64-byte block and none
    // straddles two.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(tt.cluster_of(0)) % 64, 0u);
  }
}

TEST(TranspositionTable, ResizeToSameClusterCountKeepsContents) {
  TranspositionTable tt;
  tt.resize(2);
  bool found;
  // probe returns the entry to write to whether or not the key was found, so storing is always a
  // probe followed by a save.
  tt.probe(key_of(5, 77), found)->save(key_of(5, 77), Value(12), BOUND_EXACT, Depth(3), MOVE_NONE,
                                        Value(4), tt.generation());
  tt.resize(3);  // still 65536 clusters
  tt.probe(key_of(5, 77), found);
  EXPECT_TRUE(found);
  // 4 MB doubles the count to 131072 clusters, which needs a new table, and the old entries are
  // gone.
  tt.resize(4);
  tt.probe(key_of(5, 77), found);
  EXPECT_FALSE(found);
}

TEST(TranspositionTable, ProbeReturnsEmptyEntryAfterOccupiedOnes) {
  TranspositionTable tt;
  tt.resize(1);
  bool found;
  for (std::uint16_t tag : {1, 2})
    tt.probe(key_of(9, tag), found)->save(key_of(9, tag), Value(1), BOUND_LOWER, Depth(5),
                                          MOVE_NONE, VALUE_NONE, tt.generation());
  // Tags 1 and 2 hold the first two entries, so an unknown tag gets the free third one and nothing
  // is evicted.
  TranspositionEntry* e = tt.probe(key_of(9, 3), found);
  EXPECT_FALSE(found);
  EXPECT_EQ(e, tt.cluster_of(9) + 2);
  e = tt.probe(key_of(9, 2), found);
  EXPECT_TRUE(found);
  EXPECT_EQ(e, tt.cluster_of(9) + 1);
  EXPECT_EQ(e->depth(), Depth(5));
  EXPECT_EQ(e->bound(), BOUND_LOWER);
}

TEST(TranspositionTable, ReplacementPrefersShallowAndOldEntries) {
  TranspositionTable tt;
  tt.resize(1);
  bool found;
  // Stores through probe, so each new tag takes the next free entry of cluster 4. Three calls fill
  // the cluster, and the next unknown tag has to evict.
  auto fill = [&](std::uint16_t tag, int depth) {
    tt.probe(key_of(4, tag), found)->save(key_of(4, tag), Value(0), BOUND_UPPER, Depth(depth),
                                          MOVE_NONE, VALUE_NONE, tt.generation());
  };
  // Equal depth and age: the first entry is replaced.
  for (std::uint16_t tag : {1, 2, 3}) fill(tag, 8);
  EXPECT_EQ(tt.probe(key_of(4, 9), found), tt.cluster_of(4));
  EXPECT_FALSE(found);

  // An entry one generation old loses to current ones up to 7 plies shallower.
  tt.clear();
  // The old entry is 7 plies deeper than the two current ones and still goes first. In the second
  // round it is 9 plies deeper and stays, so the first of the two equally shallow entries goes
  // instead.
  fill(1, 10);
  tt.advance_generation();
  fill(2, 3);
  fill(3, 3);
  EXPECT_EQ(tt.probe(key_of(4, 9), found), tt.cluster_of(4));
  tt.clear();
  fill(1, 12);
  tt.advance_generation();
  fill(2, 3);
  fill(3, 3);
  EXPECT_EQ(tt.probe(key_of(4, 9), found), tt.cluster_of(4) + 1);
}

TEST(TranspositionTable, SaveKeepsMoveAndDeeperResults) {
  TranspositionTable tt;
  tt.resize(1);
  bool found;
  const Key k = key_of(7, 500);
  const Move m = make_move(SQ_E2, SQ_E4);
  TranspositionEntry* e = tt.probe(k, found);
  e->save(k, Value(30), BOUND_LOWER, Depth(10), m, Value(5), tt.generation());

  // Same position, but 4 plies shallower and not exact: the stored result stays, and the missing
  // move does not erase the known one.
  e->save(k, Value(-7), BOUND_UPPER, Depth(6), MOVE_NONE, Value(1), tt.generation());
  EXPECT_EQ(e->move(), m);
  EXPECT_EQ(e->value(), Value(30));
  EXPECT_EQ(e->depth(), Depth(10));

  const Move other = make_move(SQ_D2, SQ_D4);
  // A real move is taken over even when the result that comes with it is refused.
  e->save(k, Value(-7), BOUND_UPPER, Depth(6), other, Value(1), tt.generation());
  EXPECT_EQ(e->move(), other);
  EXPECT_EQ(e->value(), Value(30));

  // An exact bound overwrites the deeper result, but the move still survives because none is
  // given.
  e->save(k, Value(-7), BOUND_EXACT, Depth(6), MOVE_NONE, Value(1), tt.generation());
  EXPECT_EQ(e->move(), other);
  EXPECT_EQ(e->value(), Value(-7));
  EXPECT_EQ(e->bound(), BOUND_EXACT);
  EXPECT_EQ(e->eval(), Value(1));

  // Another position takes the entry whatever its depth.
  e->save(key_of(7, 501), Value(2), BOUND_UPPER, Depth(1), MOVE_NONE, VALUE_NONE, tt.generation());
  // Keeping the old move would attach it to a position it was not found in. The save goes through
  // e directly, since a probe for tag 501 would have returned a free entry.
  EXPECT_EQ(e->move(), MOVE_NONE);
  EXPECT_EQ(e->depth(), Depth(1));
}

TEST(TranspositionTable, GenerationWrapsAndProbeRefreshesAge) {
  TranspositionTable tt;
  tt.resize(1);
  const std::uint8_t start = tt.generation();
  // The generation runs in a cycle of 64, so ages have to be computed across the wrap.
  for (int i = 0; i < 64; ++i) tt.advance_generation();
  EXPECT_EQ(tt.generation(), start);

  bool found;
  const Key k = key_of(3, 42);
  tt.probe(k, found)->save(k, Value(1), BOUND_LOWER, Depth(2), MOVE_NONE, VALUE_NONE,
                           tt.generation());
  // hashfull counts entries of the current generation only: the entry counts now, drops out when
  // the generation advances, and counts again once a probe has found it.
  EXPECT_EQ(tt.hashfull(), 1);
  tt.advance_generation();
  EXPECT_EQ(tt.hashfull(), 0);
  TranspositionEntry* e = tt.probe(k, found);
  EXPECT_TRUE(found);
  // The refresh must change the age alone and leave the stored bound intact.
  EXPECT_EQ(e->bound(), BOUND_LOWER);
  EXPECT_EQ(tt.hashfull(), 1);
}

TEST(TranspositionTable, MateScoresAreStoredRelativeToTheNode) {
  // During the search a mate score counts plies from the root. Adding the ply makes it count from
  // the node, so the entry stays right when the position is reached at another ply; reading
  // subtracts the ply of the reader. Scores for the losing side mirror this, and ordinary scores
  // pass unchanged.
  EXPECT_EQ(to_table_value(Value(31990), 5), Value(31995));
  EXPECT_EQ(to_table_value(Value(-31990), 5), Value(-31995));
  EXPECT_EQ(to_table_value(Value(300), 5), Value(300));
  EXPECT_EQ(from_table_value(Value(31995), 5), Value(31990));
  EXPECT_EQ(from_table_value(Value(-31995), 5), Value(-31990));
  // The marker for no value must come back as it is; less 5 it would no longer compare equal to
  // VALUE_NONE.
  EXPECT_EQ(from_table_value(VALUE_NONE, 5), VALUE_NONE);
  EXPECT_EQ(from_table_value(Value(-300), 9), Value(-300));
}

}  // namespace

/*
 * Feeds MemoryStore hand-built MR answers and checks what it then counts as known, empty or used.
 * half() builds one answer. Expectations stand between the calls to take(), so adding or moving a
 * call shifts the counts that follow it.
 */
#include "memory/memory_store.h"

#include <gtest/gtest.h>

#include <vector>

namespace pelta {
namespace {

cat::MemoryReply half(int channel, bool transmit, Hertz hz, Mode mode, bool lockout = false) {
  return {.channel = channel,
          .transmitHalf = transmit,
          .frequency = hz,
          .mode = mode,
          .lockout = lockout};
}

TEST(MemoryStore, ASplitChannelIsKnownOnlyOnceBothHalvesAre) {
  MemoryStore store;
  std::vector<int> changed;
  store.setChanged([&](int c) { changed.push_back(c); });

  store.take(half(5, false, 7074000, Mode::kUsb, true));
  // Channel 95 also has a transmit half, so after these two answers two halves are known but only
  // channel 5 is complete.
  store.take(half(95, false, 14074000, Mode::kUsb));
  EXPECT_TRUE(store.known(5));
  EXPECT_FALSE(store.known(95));
  EXPECT_EQ(store.channelsKnown(), 1);
  EXPECT_EQ(store.halvesKnown(), 2);
  // This answer carries lockout true, yet channel 95 must stay without it: take() copies the flag
  // from receive halves only.
  store.take(half(95, true, 14174000, Mode::kCw, true));
  EXPECT_TRUE(store.known(95));
  EXPECT_EQ(store.halvesKnown(), 3);
  EXPECT_EQ(changed, (std::vector<int>{5, 95, 95}));

  const MemoryChannel& c = store.channel(95);
  EXPECT_EQ(c.receive, (MemoryHalf{14074000, Mode::kUsb}));
  EXPECT_EQ(c.transmit, (MemoryHalf{14174000, Mode::kCw}));
  EXPECT_FALSE(c.lockout) << "the lockout is the receive half's";
  EXPECT_TRUE(store.channel(5).lockout);
  EXPECT_FALSE(store.channel(5).transmit.has_value());
}

TEST(MemoryStore, WhatNoChannelHoldsIsNotTaken) {
  MemoryStore store;
  store.take(half(12, true, 7000000, Mode::kCw));  // no transmit half below 90
  store.take(half(100, false, 7000000, Mode::kCw));
  store.take(half(-1, false, 7000000, Mode::kCw));
  EXPECT_EQ(store.halvesKnown(), 0);
  EXPECT_FALSE(store.channel(12).transmit.has_value());
}

TEST(MemoryStore, AnEmptyChannelIsKnownButNotUsedAndForgettingUnlearnsIt) {
  MemoryStore store;
  // Frequency 0 with lockout true: the half counts as read, but the lockout is not stored.
  store.take(half(3, false, 0, Mode::kNone, true));
  store.take(half(4, false, 3573000, Mode::kUsb));
  store.take(half(91, false, 21074000, Mode::kUsb));  // its transmit half not read yet
  EXPECT_TRUE(store.known(3));
  EXPECT_TRUE(store.channel(3).empty());
  EXPECT_FALSE(store.channel(3).lockout) << "an empty channel is skipped by nothing";
  // Of the three channels taken, 3 is empty and 91 is half read, which leaves 4.
  ASSERT_EQ(store.usedChannels().size(), 1u);
  EXPECT_EQ(store.usedChannels()[0].number, 4);

  store.forget(4);
  EXPECT_FALSE(store.receiveKnown(4));
  EXPECT_TRUE(store.channel(4).empty());
  EXPECT_EQ(store.channel(4).number, 4);
  store.forgetAll();
  EXPECT_EQ(store.halvesKnown(), 0);
}

}  // namespace
}  // namespace pelta

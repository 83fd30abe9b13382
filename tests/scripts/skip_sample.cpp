// A test program whose tests skip themselves the ways the suite's tests do, for the test of the
// skip summary that follows a CTest run. CTest never runs it as part of the suite.
#include <gtest/gtest.h>

TEST(SkipSample, Passes) { EXPECT_EQ(1 + 1, 2); }

TEST(SkipSample, SkipsWithAReason) { GTEST_SKIP() << "switching users needs root"; }

TEST(SkipSample, SkipsWithALongReason) {
  GTEST_SKIP() << "no /tmp of its own here: line 1\nline 2\nline 3\nline 4\nline 5\nline 6";
}

TEST(SkipSample, SkipsSilently) { GTEST_SKIP(); }

/*
 * Checks a countdown driven purely by calls, with no clock: Start sets the number of ticks, each
 * Tick takes one off and may return a caption, and DelayDone turns true on the last one. Most
 * tests go through RunWait, which starts a wait, ticks it to the end and returns the captions with
 * their tick numbers for comparison. Captions depend on CountdownActive, which has to be set
 * before the ticks; the counting does not.
 */
#include "typing/TickCountdown.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace quenlo {
namespace {

using Written = std::vector<std::pair<int, QString>>; // (tick after which it is written, caption)

const QString Done = QStringLiteral("Transferring . . .");
QString Secs(int n) {
    return QStringLiteral("Transferring in %1 Secs").arg(n);
}

// Runs a whole wait of n ticks and records every caption it writes.
Written RunWait(TickCountdown& countdown, int n) {
    Written written;
    countdown.Start(n);
    for (int tick = 1; tick <= n; ++tick) {
        // Checked ahead of every tick, the last included, so a wait that ends even one tick early
        // fails here.
        EXPECT_FALSE(countdown.DelayDone()) << "done before tick " << tick;
        if (auto caption = countdown.Tick()) {
            written.emplace_back(tick, *caption);
        }
    }
    return written;
}

struct CaptionCase {
    int ticks;
    Written expected;
};

class CountdownCaptions : public ::testing::TestWithParam<CaptionCase> {};

TEST_P(CountdownCaptions, WritesSecondsLeftThenTransferring) {
    TickCountdown countdown;
    countdown.CountdownActive = true;
    EXPECT_EQ(RunWait(countdown, GetParam().ticks), GetParam().expected);
    EXPECT_TRUE(countdown.DelayDone());
    EXPECT_EQ(countdown.TicksLeft(), 0);
    EXPECT_FALSE(countdown.Waiting());
}

// A caption falls where the ticks left are a whole multiple of 100: 9 seconds comes after tick
// 100, with 900 left, and 1 second after tick 900.
Written ThousandTicks() {
    Written w;
    for (int secs = 9; secs >= 1; --secs) {
        w.emplace_back((10 - secs) * 100, Secs(secs));
    }
    w.emplace_back(1000, Done);
    return w;
}

// The lengths sit around the multiples of 100. A wait of 100 never shows a second, since its first
// tick leaves 99; 101 shows one at once, as its first tick leaves 100.
INSTANTIATE_TEST_SUITE_P(Waits, CountdownCaptions,
                         ::testing::Values(CaptionCase{1, {{1, Done}}}, CaptionCase{30, {{30, Done}}},
                                           CaptionCase{99, {{99, Done}}}, CaptionCase{100, {{100, Done}}},
                                           CaptionCase{101, {{1, Secs(1)}, {101, Done}}},
                                           CaptionCase{200, {{100, Secs(1)}, {200, Done}}},
                                           CaptionCase{250, {{50, Secs(2)}, {150, Secs(1)}, {250, Done}}},
                                           CaptionCase{300, {{100, Secs(2)}, {200, Secs(1)}, {300, Done}}},
                                           CaptionCase{1000, ThousandTicks()}));

TEST(TickCountdown, CountsWithoutCaptionsWhileCountdownInactive) {
    TickCountdown countdown;
    EXPECT_TRUE(RunWait(countdown, 300).empty());
    EXPECT_TRUE(countdown.DelayDone());
}

// Idle and finished both have zero ticks left; only DelayDone tells them apart.
TEST(TickCountdown, StartsIdleAndIgnoresTicksWhileIdle) {
    TickCountdown countdown;
    countdown.CountdownActive = true;
    EXPECT_FALSE(countdown.DelayDone());
    EXPECT_EQ(countdown.TicksLeft(), 0);
    EXPECT_EQ(countdown.Tick(), std::nullopt);
    EXPECT_EQ(countdown.TicksLeft(), 0);
    EXPECT_FALSE(countdown.DelayDone());
}

TEST(TickCountdown, StartBelowOneChangesNothing) {
    TickCountdown countdown;
    countdown.Start(5);
    countdown.Tick();
    for (int n : {0, -1, -32768}) {
        countdown.Start(n);
        // Five less the one tick taken: a refused Start leaves the running wait as it was.
        EXPECT_EQ(countdown.TicksLeft(), 4);
        EXPECT_FALSE(countdown.DelayDone());
    }
}

TEST(TickCountdown, StartDuringAWaitTakesOverTheCount) {
    TickCountdown countdown;
    countdown.CountdownActive = true;
    countdown.Start(300);
    for (int i = 0; i < 150; ++i) {
        countdown.Tick();
    }
    // The 150 ticks still left are dropped, not added, so the captions are those of a fresh wait
    // of 200.
    EXPECT_EQ(RunWait(countdown, 200), (Written{{100, Secs(1)}, {200, Done}}));
    EXPECT_TRUE(countdown.DelayDone());
    EXPECT_EQ(countdown.Tick(), std::nullopt);
}

TEST(TickCountdown, RestartAfterAWaitClearsDelayDone) {
    TickCountdown countdown;
    RunWait(countdown, 1);
    countdown.Start(2);
    EXPECT_FALSE(countdown.DelayDone());
    EXPECT_EQ(countdown.TicksLeft(), 2);
}

TEST(TickCountdown, LongestWaitCountsEveryTick) {
    TickCountdown countdown;
    countdown.CountdownActive = true;
    const Written written = RunWait(countdown, 32767);
    // Tick 67 leaves 32700, so the seconds run from 327 down to 1, and the closing caption makes
    // 328.
    ASSERT_EQ(written.size(), 328u);
    EXPECT_EQ(written.front(), std::make_pair(67, Secs(327)));
    EXPECT_EQ(written.back(), std::make_pair(32767, Done));
}

} // namespace
} // namespace quenlo

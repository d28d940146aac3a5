#include <gtest/gtest.h>

#include "core/IntervalTimer.h"
#include "platform/Clock.h"
#include "platform/headless/Headless.h"

namespace {

// Each row: milliseconds to advance before a check, and whether that check fires.
struct Step {
    uint32_t advance;
    bool fires;
};

void RunSteps(IntervalTimer& timer, headless::HeadlessPlatform& hp, std::initializer_list<Step> steps)
{
    int i = 0;
    for (const Step& s : steps) {
        hp.Advance(s.advance);
        EXPECT_EQ(timer.Check(), s.fires) << "step " << i;
        ++i;
    }
}

TEST(IntervalTimerTest, FiresOncePerIntervalAndNeverCatchesUp)
{
    headless::HeadlessPlatform& hp = headless::Install();
    hp.nowMs = 5000;
    IntervalTimer timer(16);
    EXPECT_EQ(timer.useTickCount, 0);
    RunSteps(timer, hp, {
        {0, false},  // exactly at the deadline: strict comparison
        {1, true},   // a fresh timer fires once the clock has moved
        {10, false},
        {6, false},  // 16 ms after the fire: at the deadline, not past it
        {1, true},
        {100, true}, // late: fires once...
        {0, false},  // ...and does not fire again to catch up
        {16, false},
        {1, true},
    });
}

// Whether it fires or not, a check announces the next fire: the moment just past the deadline.
TEST(IntervalTimerTest, EachCheckAnnouncesTheNextFire)
{
    headless::HeadlessPlatform& hp = headless::Install();
    hp.nowMs = 5000;
    IntervalTimer timer(16);
    const struct {
        uint32_t advance;
        bool fires;
        int64_t wake; // counter reading, microseconds
    } steps[] = {
        {0, false, 5000001}, {1, true, 5017001}, {10, false, 5017001}, {7, true, 5034001}, {40, true, 5074001},
    };
    for (const auto& step : steps) {
        hp.Advance(step.advance);
        EXPECT_EQ(timer.Check(), step.fires) << hp.nowMs;
        EXPECT_EQ(platform::TakeWakeCounter(), step.wake) << hp.nowMs;
    }

    // The tick-count check announces in whole milliseconds, across the wrap.
    hp.nowMs = 0xFFFFFFF8u;
    timer.deadlineMs = hp.nowMs;
    timer.check = &IntervalTimer::CheckTickCount;
    EXPECT_FALSE(timer.Check());
    EXPECT_EQ(platform::TakeWakeCounter(), int64_t{0xFFFFFFF9u} * 1000);
    hp.nowMs += 1;
    EXPECT_TRUE(timer.Check());
    EXPECT_EQ(platform::TakeWakeCounter(), (int64_t{0xFFFFFFF9u} + 17) * 1000);
}

TEST(IntervalTimerTest, ZeroAndNegativeIntervalsFireWheneverTheClockMoved)
{
    for (int ms : {0, -5}) {
        SCOPED_TRACE(ms);
        headless::HeadlessPlatform& hp = headless::Install();
        IntervalTimer timer(ms);
        EXPECT_EQ(timer.intervalMs, 0);
        RunSteps(timer, hp, {{1, true}, {0, false}, {1, true}, {1, true}});
    }
}

TEST(IntervalTimerTest, TickCountVariantWrapsAtThirtyTwoBits)
{
    headless::HeadlessPlatform& hp = headless::Install();
    hp.nowMs = 0xFFFFFFF0u;
    IntervalTimer timer(16);
    timer.deadlineMs = hp.nowMs;
    timer.check = &IntervalTimer::CheckTickCount;
    RunSteps(timer, hp, {{1, true}});
    // The next deadline wrapped past zero: an unsigned comparison, as the tick count has.
    EXPECT_EQ(timer.deadlineMs, 0x00000001u);
    RunSteps(timer, hp, {{10, true}});
}

TEST(IntervalTimerTest, SetIntervalStartsAgainAndResetZeroes)
{
    headless::HeadlessPlatform& hp = headless::Install();
    IntervalTimer timer;
    EXPECT_EQ(timer.intervalMs, 16);
    hp.Advance(1);
    EXPECT_TRUE(timer.Check());
    timer.SetInterval(50);
    EXPECT_EQ(timer.intervalTicks, 50000); // microsecond counter of the test clock
    RunSteps(timer, hp, {{1, true}, {50, false}, {1, true}});
    EXPECT_EQ(timer.Reset(), 0);
    EXPECT_EQ(timer.intervalMs, 16);
    EXPECT_EQ(timer.intervalTicks, 0);
    EXPECT_EQ(timer.useTickCount, 1);
}

} // namespace

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/Clock.h"
#include "platform/headless/Headless.h"

namespace {

// The headless counter is the clock in microseconds.
int64_t Us(uint32_t ms)
{
    return int64_t{ms} * 1000;
}

int64_t Longest(uint32_t nowMs)
{
    return Us(nowMs) + Us(platform::kLongestSleepMs);
}

TEST(ClockTest, EachTestAnnouncesADeadlineItHasNotReached)
{
    enum Kind { Passed, Reached, Wrapping };
    const struct {
        Kind kind;
        uint32_t now;
        uint32_t deadline;
        bool result;
        int64_t wake; // 0: nothing announced, the longest sleep
    } rows[] = {
        {Passed, 1000, 1000, false, Us(1001)}, // strict: due the millisecond after
        {Passed, 1000, 999, true, 0},
        {Passed, 1000, 1050, false, Us(1051)},
        {Reached, 1000, 1000, true, 0},
        {Reached, 1000, 1040, false, Us(1040)},
        {Reached, 0x10, 0xFFFFFFF0u, false, 0}, // unsigned: about 49 days away
        {Wrapping, 0xFFFFFFF0u, 0x10, false, Us(0xFFFFFFF0u) + Us(0x20)}, // counted across the wrap
        {Wrapping, 0x10, 0xFFFFFFF0u, true, 0},
        {Wrapping, 1000, 1030, false, Us(1030)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.kind << " now " << row.now << " deadline " << row.deadline);
        headless::HeadlessPlatform& hp = headless::Install();
        hp.nowMs = row.now;
        const bool result = row.kind == Passed    ? platform::TimePassed(row.deadline)
                            : row.kind == Reached ? platform::TimeReached(row.deadline)
                                                  : platform::TimeReachedWrapping(row.deadline);
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(platform::TakeWakeCounter(), row.wake != 0 ? row.wake : Longest(row.now));
    }
}

TEST(ClockTest, ThePassSleepsUntilItsEarliestAnnouncementAndTheNextStartsAfresh)
{
    headless::HeadlessPlatform& hp = headless::Install();
    hp.nowMs = 2000;
    platform::WakeAtTime(2050);
    platform::WakeAtCounter(Us(2020) + 500);
    platform::WakeAtTime(2090);
    EXPECT_EQ(platform::TakeWakeCounter(), Us(2020) + 500);
    EXPECT_EQ(platform::TakeWakeCounter(), Longest(2000));

    // Later than the longest sleep: the longest sleep. A moment gone: at once.
    platform::WakeAtTime(2000 + platform::kLongestSleepMs + 1);
    EXPECT_EQ(platform::TakeWakeCounter(), Longest(2000));
    platform::WakeAtCounter(Us(1990));
    EXPECT_EQ(platform::TakeWakeCounter(), Us(1990));

    // A pass that got something done: the next within a millisecond.
    platform::WakeAtTime(2040);
    platform::WakeForNextPass();
    EXPECT_EQ(platform::TakeWakeCounter(), Us(2001));
}

} // namespace

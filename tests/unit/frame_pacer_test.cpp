// The frame clock of the real-time front ends: absolute deadlines, catch-up, resync, waits.
#include "frame_pacer.h"

#include <gtest/gtest.h>

namespace volley {
namespace {

constexpr Time ms = time_per_ms;
constexpr Time last = 5000 * ms;  // the last frame's deadline

struct Case {
    const char* name;
    Time now;
    Time last_deadline;
    Time expected;
};

class NextDeadline : public testing::TestWithParam<Case> {};

TEST_P(NextDeadline, FollowsTheRule) {
    const Case& c = GetParam();
    EXPECT_EQ(next_frame_deadline(c.now, c.last_deadline), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, NextDeadline,
    testing::Values(Case{"on time", last + ms / 3, last, last + ms},
                    Case{"exactly at the deadline", last + ms, last, last + ms},
                    Case{"late by 1 ms: caught up", last + 2 * ms, last, last + ms},
                    Case{"just under the resync limit", last + ms + frame_resync_limit, last,
                         last + ms},
                    Case{"just over the resync limit", last + ms + frame_resync_limit + 1, last,
                         last + 2 * ms + frame_resync_limit + 1},
                    Case{"the first frame", 7 * ms, no_frame_deadline, 8 * ms},
                    // A tone's wait of 40 ms, less than the limit: the frames go on from its end,
                    // not race through the 40 ms that the game stood still.
                    Case{"after a tone's wait", last + 40 * ms + ms / 4,
                         frame_deadline_after_wait(last, last + 40 * ms), last + 41 * ms},
                    Case{"after a wait that ended before the deadline", last + ms / 2,
                         frame_deadline_after_wait(last, last - ms / 2), last + ms}));

TEST(NextDeadline, OnTimeFramesDoNotDrift) {
    Time deadline = no_frame_deadline;
    Time now = 123;
    deadline = next_frame_deadline(now, deadline);
    const Time first = deadline;
    for (int i = 0; i < 100000; ++i) {
        now = deadline + (i % 7) * 1000;  // woken a little late, never the same
        deadline = next_frame_deadline(now, deadline);
    }
    EXPECT_EQ(deadline, first + 100000 * frame_length);
}

}  // namespace
}  // namespace volley

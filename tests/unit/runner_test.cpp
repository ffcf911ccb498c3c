// The game as its driver sees it: each step runs it to its next wait and says what for; a step
// before that has come changes nothing; a stop ends it at any wait as a close of the window does.
// Key sources that ask to wait, the end of input, and the stack the routines' frames live on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "fake_host.h"

namespace volley::test {
namespace {

using Kind = Need::Kind;

// A real game stepped from outside, doing at once what each wait asks for: the serve, a rally
// the player loses by moving away, the sweep, the pause, and Escape at the next serve.
struct SteppedGame {
    // The rig stands before the runner because members are built in order and destroyed in
    // reverse: the runner needs the rig's game from its start to its end.
    Rig rig;
    std::optional<GameRunner> held{std::in_place, rig.game};
    // Tests that reset the runner must emplace another one before they use this reference again.
    // The new one takes the same storage inside the optional.
    GameRunner& runner = *held;  // until held is reset
    // Thousands of frames in a row become one entry, so the list shows the order of the waits and
    // not their number.
    std::vector<Kind> kinds;     // every need, repeats folded
    int frames = 0;

    SteppedGame() {
        // Midnight folds to a seed of 0, which makes the computer's rolls, and with them the
        // length of the rally, the same on each run.
        rig.host.start_time = {0, 0, 0, 0};
        // In turn: the space serves, the 'x' ends the pause after the point, and Escape ends the
        // program at the next serve.
        rig.keys_when_waiting = {key(' '), key('x'), escape_key};
    }
    Need step() {
        const Need n = runner.step();
        if (kinds.empty() || kinds.back() != n.kind) kinds.push_back(n.kind);
        return n;
    }
    void answer(const Need& n) {
        switch (n.kind) {
            case Kind::frame:
                // The five keys are queued at the first frame's wait and read one a frame, taking
                // the paddle from 160 to 110 and out of the ball's row.
                if (++frames == 1)
                    for (int i = 0; i < 5; ++i) rig.platform.keyboard().push(key('q'));
                rig.host.clock += time_per_ms;
                break;
            case Kind::time:
                // The clock goes forward to the moment asked for and is not turned back when that
                // moment has already passed.
                if (n.until > rig.host.clock) rig.host.clock = n.until;
                break;
            case Kind::key:
                // With no key left to give, the same need would come back on each step and the
                // loops below would not finish, so the game is stopped instead.
                if (rig.keys_when_waiting.empty()) {
                    runner.stop();
                    break;
                }
                rig.platform.keyboard().push(rig.keys_when_waiting.front());
                rig.keys_when_waiting.pop_front();
                break;
            // These need no answer from here: the loop just steps again, or has already left at
            // the end.
            case Kind::input:
            case Kind::any_key:
            case Kind::ended:
                break;
        }
    }
    // Steps until the `nth` need of that kind (counting each wait once); false if it never came.
    bool run_to(Kind kind, int nth = 1) {
        int seen = 0;
        for (Need n = step(); n.kind != Kind::ended; n = step()) {
            // The return comes before the answer, so on success the game still stands at that
            // wait. Tests rely on this to stop it, drop it or step it again there.
            if (n.kind == kind && ++seen == nth) return true;
            answer(n);
        }
        return false;
    }
    int finish() {
        // Each need is answered before the next step, and the need that reports the end leaves the
        // loop unanswered.
        for (Need n = step(); n.kind != Kind::ended; n = step()) answer(n);
        return runner.exit_status();
    }
};

TEST(GameRunner, StepsGiveEachWaitOfARealGameInTurnAndItsEnd) {
    SteppedGame g;
    EXPECT_FALSE(g.runner.over());
    EXPECT_EQ(g.finish(), 0);
    EXPECT_TRUE(g.runner.over());
    // The serve's key, the frames, the sweep's tones, the pause's and the next serve's keys.
    const std::vector<Kind> expected = {Kind::key, Kind::frame, Kind::time, Kind::key, Kind::ended};
    EXPECT_EQ(g.kinds, expected);
    EXPECT_EQ(g.frames, 6009) << "the frame that lost the ball has no delay";
    // One tone sounds besides the sweep's 701.
    EXPECT_EQ(g.rig.host.queued.size(), 1u + 701u);
    EXPECT_EQ(g.rig.s.ball_x, 618) << "the computer serves next";
    EXPECT_EQ(g.runner.step().kind, Kind::ended) << "a step after the end changes nothing";
    EXPECT_EQ(g.rig.host.restore_calls, 1);
}

TEST(GameRunner, StepBeforeTheMomentGivesTheSameNeedAndRunsNothing) {
    SteppedGame g;
    ASSERT_TRUE(g.run_to(Kind::time));
    // The need that ended run_to was not answered, so this second step comes with the clock
    // unchanged and must return the same wait.
    const Need first = g.runner.step();  // stepped again at once
    ASSERT_EQ(first.kind, Kind::time);
    ASSERT_GT(first.until, g.rig.host.clock);
    const std::size_t queued = g.rig.host.queued.size();
    const std::size_t requested = g.rig.seen.requested.size();
    const float sweep = g.rig.s.sweep_frequency;
    // The second value is the last clock unit before the moment. At both, the three steps must add
    // no tone, no request and no change of the sweep's frequency.
    for (const Time at : {g.rig.host.clock, first.until - 1}) {
        g.rig.host.clock = at;
        for (int i = 0; i < 3; ++i) {
            const Need again = g.runner.step();
            EXPECT_EQ(again.kind, Kind::time);
            EXPECT_EQ(again.until, first.until);
        }
        EXPECT_EQ(g.rig.host.queued.size(), queued);
        EXPECT_EQ(g.rig.seen.requested.size(), requested);
        EXPECT_EQ(g.rig.s.sweep_frequency, sweep);
    }
    // The moment itself counts as reached, so this one step must resume the game.
    g.rig.host.clock = first.until;
    g.runner.step();
    // The old count is the index of the first new tone, and the tone before it is the last one
    // queued earlier. The assertion must hold before the line below may read that index.
    ASSERT_GT(g.rig.host.queued.size(), queued) << "the tone, and the next one queued behind it";
    EXPECT_EQ(g.rig.host.queued[queued].start, g.rig.host.queued[queued - 1].end()) << "no gap";
    EXPECT_GT(g.rig.seen.requested.size(), requested);
}

TEST(GameRunner, KeyWaitWithoutAKeyStaysPutUntilOneIsPushed) {
    SteppedGame g;
    ASSERT_TRUE(g.run_to(Kind::key));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(g.runner.step().kind, Kind::key);
    // The read that found the queue empty was recorded once. The repeated steps look for a key
    // without going through another read.
    EXPECT_EQ(g.rig.seen.reads.size(), 1u) << "the first read, and no more";
    g.rig.platform.keyboard().push(key('a'));
    EXPECT_EQ(g.runner.step().kind, Kind::key) << "a direction key and the serve waits again";
    EXPECT_EQ(g.rig.s.ball_dir_y, 1);
    // Two reads were added: one took the 'a', and the next found the queue empty and led to the
    // new wait.
    EXPECT_EQ(g.rig.seen.reads.size(), 3u);
}

struct StopCase {
    const char* name;
    Kind at;
    int nth;
    std::optional<StopPoint> stopped;  // what an observer is told; none: the end at a read
    // This is the number that must come with the stop point. It is not compared when no stop point
    // is expected.
    std::uint64_t count;
};

TEST(GameRunner, StopAtAnyWaitEndsTheGameThereWithStatusZero) {
    // The two key waits are told apart by their number: the driver answers the first with the
    // space that serves, so the second is the pause after the point.
    const StopCase cases[] = {
        {"the serve's key", Kind::key, 1, std::nullopt, 0},
        {"a rally frame", Kind::frame, 100, StopPoint::frame_end, 1},
        {"a tone of the sweep", Kind::time, 1, StopPoint::tone, 2},
        {"the pause's key", Kind::key, 2, std::nullopt, 0},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        SteppedGame g;
        ASSERT_TRUE(g.run_to(c.at, c.nth));
        // The tones and the ball's place are noted before the stop, so the checks after it can
        // tell that the last step only ended the game.
        const std::size_t queued = g.rig.host.queued.size();
        const float ball_x = g.rig.s.ball_x;
        g.runner.stop();
        // One step after the stop is enough to carry the game from its wait to its end.
        EXPECT_EQ(g.runner.step().kind, Kind::ended);
        EXPECT_TRUE(g.runner.over());
        EXPECT_EQ(g.runner.exit_status(), 0);
        EXPECT_TRUE(g.rig.platform.ended());
        EXPECT_EQ(g.rig.host.restore_calls, 1);
        EXPECT_EQ(g.rig.host.stops.size(), 1u) << "the sound stopped once";
        EXPECT_EQ(g.rig.host.queued.size(), queued) << "the tone waited for is not played";
        EXPECT_EQ(g.rig.s.ball_x, ball_x) << "nothing moves after the stop";
        EXPECT_TRUE(g.rig.host.output.empty());
        // An observer hears of a stop at the end of a frame or at a tone. A stop at a key wait
        // shows up as the end of the input at that read and is not reported this way.
        if (c.stopped) {
            ASSERT_EQ(g.rig.seen.stopped_at.size(), 1u);
            EXPECT_EQ(g.rig.seen.stopped_at[0].first, *c.stopped);
            EXPECT_EQ(g.rig.seen.stopped_at[0].second, c.count);
        } else {
            EXPECT_TRUE(g.rig.seen.stopped_at.empty());
        }
    }
}

TEST(GameRunner, StopWhileTheInputWaitsEndsTheGameAtThatRead) {
    const struct {
        const char* name;
        KeySupply supply;
        Kind need;
    } cases[] = {
        {"for more input", KeySupply::input(), Kind::input},
        {"for a moment", KeySupply::at(5 * time_per_second), Kind::time},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        // The source would give a space after its two waits. It must stay unread, since the stop
        // arrives while the read still waits.
        rig.input.script = {c.supply, c.supply, KeySupply::text(key(' '))};
        rig.platform.take_keys_from(&rig.input);
        GameRunner runner(rig.game);
        EXPECT_EQ(runner.step().kind, c.need);
        EXPECT_EQ(runner.step().kind, c.need) << "asked again, the source still waits";
        runner.stop();
        EXPECT_EQ(runner.step().kind, Kind::ended);
        EXPECT_EQ(runner.exit_status(), 0);
        EXPECT_TRUE(rig.seen.stopped_at.empty()) << "an end at a read";
        EXPECT_TRUE(rig.seen.reads.empty()) << "no text was read";
        EXPECT_EQ(rig.host.restore_calls, 1);
    }
}

TEST(GameRunner, FaultReportWaitsForItsKeyOnceTheGameHasUnwoundAndAStopDoesNotCutIt) {
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped at the report" : "a key at the report");
        Rig rig;
        rig.host.graphics_available = false;
        rig.host.interactive = true;
        GameRunner runner(rig.game);
        // The display cannot show graphics, so the very first step runs into the fault and comes
        // back with the wait for the report's key.
        ASSERT_EQ(runner.step().kind, Kind::any_key);
        EXPECT_EQ(rig.host.restore_calls, 0) << "the report stays on the display";
        // The driver has shown the prompt and taken its key, or the player closed the window.
        if (stop) runner.stop();
        EXPECT_EQ(runner.step().kind, Kind::ended);
        // Both ways of leaving the report keep the fault's 255. A stop does not turn it into the 0
        // it gives elsewhere.
        EXPECT_EQ(runner.exit_status(), 255);
        EXPECT_EQ(rig.host.restore_calls, 1);
        // The 'm' is the last letter of the prompt, so these two characters show that the closing
        // new line follows it directly.
        EXPECT_EQ(rig.host.output.substr(rig.host.output.size() - 2), "m\n")
            << "the prompt, then the new line after its key";
    }
}

// Throws from inside the game, after it has been resumed from a wait.
class Thrower : public GameObserver {
  public:
    void frame_ended(const GameState&, BallOutcome) override {
        // Calls after the throw would count past 10, so the count also tells whether the game went
        // on running.
        if (++frames == 10) throw std::runtime_error("observer");
    }
    int frames = 0;
};

TEST(GameRunner, ExceptionInsideTheGameReachesTheDriverAndFreesEveryFrame) {
    SteppedGame g;
    // The first runner is dropped so that the game's stack is empty, and the address of a one-byte
    // block is then noted as its bottom. The same address at the end proves that no frame was left
    // behind.
    g.held.reset();
    void* before = g.rig.game.frames.allocate(1);
    FrameStack::release(before);
    g.held.emplace(g.rig.game);
    Thrower thrower;
    g.rig.watch(&thrower);
    Need n = g.step();
    // The bound keeps the test finite if the exception is lost. The tenth frame comes well within
    // 100 steps.
    for (int i = 0; i < 100 && n.kind != Kind::ended; ++i) {
        g.answer(n);
        n = g.step();
    }
    EXPECT_EQ(n.kind, Kind::ended);
    EXPECT_EQ(thrower.frames, 10);
    EXPECT_TRUE(g.runner.over());
    // The step that met the exception returned normally and reported the end. The exception is
    // kept and thrown to the driver when it asks for the exit status.
    EXPECT_THROW(g.runner.exit_status(), std::runtime_error);
    // The runner goes before the second probe, so the stack is measured with all that it held
    // released.
    g.held.reset();
    void* after = g.rig.game.frames.allocate(1);
    EXPECT_EQ(after, before);
    FrameStack::release(after);
}

// How deep in the stack the code that calls it runs.
[[gnu::noinline]] std::uintptr_t stack_depth() {
    return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

// Routines each awaiting the next, `depth` of them above the one that waits for a key.
// NOLINTNEXTLINE(misc-no-recursion): the chain of callers is the fixture
Task<int> chain(Game& game, int depth, std::vector<std::uintptr_t>* depths) {
    if (depth == 0) {
        co_await game.platform.wait_for_key();
        co_return 0;
    }
    const int below = co_await chain(game, depth - 1, depths);
    depths->push_back(stack_depth());
    co_return below + 1;
}

// A routine that ends after a wait hands its caller to the driver's resume, which goes on with
// it: each caller up the chain runs as deep in the stack as the one before, never inside the
// routine that ended (whose frame is freed once it has given control back).
TEST(GameRunner, CallersOfRoutinesThatEndAfterAWaitGoOnFromTheDriversResume) {
    Rig rig;
    rig.keys_when_waiting = {key('x')};
    std::vector<std::uintptr_t> depths;
    EXPECT_EQ(rig.run(chain(rig.game, 50, &depths)), 50);
    EXPECT_EQ(rig.key_waits, 1);
    ASSERT_EQ(depths.size(), 50u);
    for (const std::uintptr_t d : depths) EXPECT_EQ(d, depths.front());
    EXPECT_EQ(rig.game.frames.heap_frames(), 0u);
}

// An answer of `next`, then a text or the end.
struct SupplyCase {
    const char* name;
    std::vector<KeySupply> script;
    // False means that the script ends the input, so the read gives the empty text and the program
    // ends with status 0.
    bool gives_key;
    std::vector<Time> waited_until;
    int input_waits;
};

TEST(KeySourceWaits, ReadWaitsWhileTheSourceSaysSoThenTakesItsText) {
    const KeyText q = key('q');
    const SupplyCase cases[] = {
        {"a moment", {KeySupply::at(5000), KeySupply::text(q)}, true, {5000}, 0},
        {"more input", {KeySupply::input(), KeySupply::input(), KeySupply::text(q)}, true, {}, 2},
        {"both",
         {KeySupply::at(5000), KeySupply::input(), KeySupply::at(9000), KeySupply::text(q)},
         true,
         {5000, 9000},
         1},
        {"a moment in the past", {KeySupply::at(100), KeySupply::text(q)}, true, {100}, 0},
        {"the end after a wait", {KeySupply::input(), KeySupply::end()}, false, {}, 1},
        {"the end after a moment", {KeySupply::at(5000), KeySupply::end()}, false, {5000}, 0},
    };
    for (const SupplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        // At 1000 the moments 5000 and 9000 lie ahead and 100 lies behind, which the cases rely
        // on.
        rig.host.clock = 1000;
        rig.input.script.assign(c.script.begin(), c.script.end());
        // A read that asked once too often would use up this text. One entry left in the script
        // shows that it did not.
        rig.input.script.push_back(KeySupply::text(key('z')));  // never reached
        rig.platform.take_keys_from(&rig.input);
        const KeyText got = rig.read_key();
        EXPECT_EQ(got, c.gives_key ? q : KeyText{});
        EXPECT_EQ(rig.platform.ended(), !c.gives_key);
        // A moment already past is still passed on as a wait, so 100 is listed too, while the
        // check below makes sure the clock did not go back for it.
        EXPECT_EQ(rig.waited_until, c.waited_until);
        EXPECT_EQ(rig.input_waits, c.input_waits);
        EXPECT_EQ(rig.input.asked_at.size(), c.script.size()) << "asked once an answer";
        EXPECT_EQ(rig.seen.keys_wanted, 1) << "one read, however many questions";
        if (c.gives_key) {
            ASSERT_EQ(rig.seen.reads.size(), 1u);
            EXPECT_EQ(rig.seen.reads[0].second, rig.host.clock) << "read when it came";
            EXPECT_GE(rig.host.clock, 1000);
            EXPECT_EQ(rig.input.script.size(), 1u);
        } else {
            EXPECT_TRUE(rig.seen.reads.empty());
            EXPECT_EQ(rig.platform.exit_status(), 0);
            EXPECT_EQ(rig.host.restore_calls, 1);
        }
    }
}

TEST(KeySourceWaits, SourceIsNotAskedAgainBeforeTheMomentItNamed) {
    Rig rig;
    rig.input.script = {KeySupply::at(5000), KeySupply::text(key('q'))};
    rig.platform.take_keys_from(&rig.input);
    // The call alone runs the read up to its first wait: the source has been asked once, at clock
    // 0, before anything is resumed.
    Task<KeyText> read = await_read_key(rig.game);
    ASSERT_FALSE(read.done());
    for (const Time t : {Time{0}, Time{4999}}) {
        rig.host.clock = t;
        EXPECT_EQ(rig.platform.need().kind, Kind::time);
        EXPECT_EQ(rig.platform.need().until, 5000);
        EXPECT_FALSE(rig.platform.wait_over());
        EXPECT_EQ(rig.input.asked_at.size(), 1u);
    }
    rig.host.clock = 5000;
    // Finding the wait over is what asks the source again. The second question, at 5000, is
    // therefore recorded before the read is resumed.
    ASSERT_TRUE(rig.platform.wait_over());
    EXPECT_EQ(rig.input.asked_at, (std::vector<Time>{0, 5000}));
    // The text is already there, so resuming finishes the read without a third question.
    rig.platform.resume();
    ASSERT_TRUE(read.done());
    EXPECT_EQ(read.result(), key('q'));
}

TEST(EndInput, NextReadEndsTheProgramAsTheEndOfRedirectedInput) {
    for (const bool source : {false, true}) {
        SCOPED_TRACE(source ? "redirected input" : "the keyboard");
        Rig rig;
        // The 'a' is left over on purpose: after the end of the input is declared, the next read
        // must end the program although the source has more to give.
        if (source) rig.redirect({'q', 'a'});
        rig.platform.keyboard().push(key('q'));
        // With a redirected source this 'q' comes from the source and the one on the keyboard
        // stays there, as the count of questions at the end confirms.
        EXPECT_EQ(rig.read_key(), key('q'));
        rig.platform.end_input();
        EXPECT_FALSE(rig.platform.ended()) << "only at the next read";
        EXPECT_TRUE(rig.read_key().empty());
        EXPECT_TRUE(rig.platform.ended());
        EXPECT_EQ(rig.platform.exit_status(), 0);
        EXPECT_EQ(rig.seen.reads.size(), 1u);
        EXPECT_TRUE(rig.seen.stopped_at.empty());
        EXPECT_EQ(rig.input.asked_at.size(), source ? 1u : 0u) << "the source is not asked";
    }
}

// Ends the input after a number of rally frames, as a bound on a run does.
class FrameBound : public GameObserver {
  public:
    // The platform is held by reference and must outlive this object. The number of frames must be
    // at least 1, because the count is lowered before it is compared with 0.
    FrameBound(Platform& p, int frames) : platform_(p), left_(frames) {}
    void frame_ended(const GameState&, BallOutcome) override {
        ++frames;
        // The comparison is with exactly 0, so the input is ended once, and frames after that
        // lower the count without calling again.
        if (--left_ == 0) platform_.end_input();
    }
    int frames = 0;

  private:
    Platform& platform_;
    int left_;
};

TEST(EndInput, InARallyTheFrameEndsAndTheNextReadEndsTheGame) {
    Rig rig;
    // It is declared after the rig and so destroyed before it, which keeps its reference to the
    // platform valid.
    FrameBound bound(rig.platform, 40);
    rig.watch(&bound);
    rig.keys_when_waiting = {key(' ')};
    EXPECT_EQ(rig.run(run_game(rig.game)), 0);
    EXPECT_EQ(bound.frames, 40);
    EXPECT_EQ(rig.frames_ended, 40) << "the last frame closes as any other";
    // The serve reads once in vain and once for the space. The read that meets the end of the
    // input, after frame 40, is not recorded.
    EXPECT_EQ(rig.seen.reads.size(), 2u + 40u) << "the serve's two reads and one a frame";
    EXPECT_TRUE(rig.seen.stopped_at.empty());
    EXPECT_EQ(rig.host.restore_calls, 1);
}

// The frame stack: blocks given in nested order come back to the same places.
TEST(FrameStack, FramesFreedInNestedOrderAreReusedInPlace) {
    auto stack = std::make_unique<FrameStack>();
    // None of the sizes 17, 100 and 1 is a multiple of 8, so the blocks behind them are aligned
    // only if the stack rounds its places up.
    void* a = stack->allocate(17);
    void* b = stack->allocate(100);
    void* c = stack->allocate(1);
    for (void* p : {a, b, c})
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u);
    // Every byte given is the caller's: writing them all spoils no block's bookkeeping.
    std::memset(a, 0xab, 17);
    std::memset(b, 0xcd, 100);
    std::memset(c, 0xef, 1);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    // The blocks are freed from the top down, and after each release a block of the same size must
    // land at the address just given up.
    FrameStack::release(c);
    EXPECT_EQ(stack->allocate(1), c);
    FrameStack::release(c);
    FrameStack::release(b);
    EXPECT_EQ(stack->allocate(100), b);
    FrameStack::release(b);
    FrameStack::release(a);
    EXPECT_EQ(stack->allocate(17), a) << "empty again";
    FrameStack::release(a);
}

TEST(FrameStack, FrameFreedOutOfOrderIsReusedOnlyOnceThoseAboveAreGone) {
    auto stack = std::make_unique<FrameStack>();
    void* a = stack->allocate(64);
    void* b = stack->allocate(64);
    void* c = stack->allocate(64);
    // This block is freed while another lies above it, which leaves a hole that the next
    // allocation must not use, even though the size would fit.
    FrameStack::release(b);
    void* d = stack->allocate(64);
    EXPECT_GT(d, c) << "b's place lies under c";
    FrameStack::release(d);
    FrameStack::release(c);  // b, c and d all gone: a is the top
    // Releasing the upper block takes the top down past the hole as well, so the next block starts
    // where the hole was.
    EXPECT_EQ(stack->allocate(64), b);
    FrameStack::release(b);
    FrameStack::release(a);
    EXPECT_EQ(stack->allocate(64), a);
    FrameStack::release(a);
}

TEST(FrameStack, FullStackHandsOutHeapMemoryAndTakesItBack) {
    auto stack = std::make_unique<FrameStack>();
    // An empty stack's first block marks its lowest place. It is released at once, so the stack is
    // empty again when the filling starts.
    const auto* base = static_cast<const std::byte*>(stack->allocate(16));
    FrameStack::release(const_cast<std::byte*>(base));
    const auto on_stack = [&](const void* p) {
        const auto* b = static_cast<const std::byte*>(p);
        // The stack's memory is part of the object, so a block of its own cannot lie further from
        // the base than the size of the whole object.
        return b >= base && b < base + sizeof(FrameStack);
    };
    std::vector<void*> blocks;
    blocks.reserve(20);
    // Together the blocks ask for 20000 bytes. The first ones fit in the stack and the rest must
    // come from the heap, which the two checks below confirm without fixing where the change
    // happens.
    for (int i = 0; i < 20; ++i) blocks.push_back(stack->allocate(1000));
    int heap = 0;
    for (void* p : blocks) heap += !on_stack(p);
    EXPECT_GT(heap, 0) << "20 kB do not fit";
    EXPECT_LT(heap, 20);
    void* huge = stack->allocate(1 << 20);  // larger than any stack: the heap at once
    EXPECT_FALSE(on_stack(huge));
    // The counter covers heap blocks still in use: those among the twenty plus the huge one. It
    // must be back at 0 once all are released.
    EXPECT_EQ(stack->heap_frames(), static_cast<std::size_t>(heap) + 1);
    // Writing the whole of both blocks shows that the heap memory handed out is as large as was
    // asked for.
    std::memset(huge, 0, 1 << 20);
    std::memset(blocks.back(), 0, 1000);
    // Heap blocks go back in any order, and the stack's own unwinds as before.
    FrameStack::release(huge);
    // The even blocks go first and the odd ones after, so blocks on the stack are freed with
    // others still above them. Its top comes down fully only when the odd ones have gone too.
    for (std::size_t i = 0; i < blocks.size(); i += 2) FrameStack::release(blocks[i]);
    for (std::size_t i = 1; i < blocks.size(); i += 2) FrameStack::release(blocks[i]);
    EXPECT_EQ(stack->heap_frames(), 0u);
    // Getting the first address again proves that the mixed order of releases left nothing on the
    // stack.
    EXPECT_EQ(stack->allocate(16), base) << "empty again";
    FrameStack::release(const_cast<std::byte*>(base));
}

// A game's routines leave its stack as they found it, whether it ran to its end or its runner
// went away at a wait.
TEST(FrameStack, GameLeavesItsStackEmptyHoweverItsRunnerGoes) {
    for (const bool finish : {true, false}) {
        SCOPED_TRACE(finish ? "run to its end" : "dropped in the sweep");
        auto g = std::make_unique<SteppedGame>();
        // The runner made with the game already holds frames, so it is dropped before the empty
        // stack's address is taken and a new one is built after.
        g->held.reset();
        void* before = g->rig.game.frames.allocate(1);
        FrameStack::release(before);
        g->held.emplace(g->rig.game);
        if (finish) {
            EXPECT_EQ(g->finish(), 0);
        } else {
            // At the fiftieth time wait the game is suspended inside the sweep, with the frames of
            // the routines around it still alive. Destroying the runner there must release them
            // all in an order the stack can take back.
            ASSERT_TRUE(g->run_to(Kind::time, 50));
        }
        g->held.reset();
        void* after = g->rig.game.frames.allocate(1);
        EXPECT_EQ(after, before);
        FrameStack::release(after);
    }
}

}  // namespace
}  // namespace volley::test

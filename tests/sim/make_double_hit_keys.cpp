// Writes a key file whose rally has a frame with two hits (a ball that meets a paddle's corner):
// random paddle moves are tried, in order of seed, until a frame asks for a paddle's tone and
// a wall's.
#include <cstdio>
#include <random>
#include <vector>

#include "game.h"
#include "sim_host.h"

using namespace volley;

namespace {

class RandomPlayer : public KeySource, public GameObserver {
  public:
    explicit RandomPlayer(unsigned seed) : dice_(seed) {}
    bool in_rally = false;
    int tones_this_frame = 0;
    bool paddle_tone = false;  // in this frame: a paddle's, not only the walls'
    std::int64_t frames = 0;
    std::int64_t double_hit_frame = 0;  // 0 until one is seen
    int frames_with_two = 0;            // any two tones, the walls' too
    static constexpr int idle_after = 300;
    std::vector<unsigned char> bytes;

    KeySupply next(Time) override {
        if (bytes.size() >= 60000 || points_ > 0) return KeySupply::end();
        if (double_hit_frame) {  // idle frames after it, for both tones to sound out
            if (frames >= double_hit_frame + idle_after) return KeySupply::end();
            bytes.push_back('.');
            return KeySupply::text(KeyText::character('.'));
        }
        unsigned char b = '.';
        if (!in_rally) {
            b = bytes.empty() ? "aq "[dice_() % 3] : ' ';
        } else {
            const unsigned r = dice_() % 100;
            if (r < 4) b = 'a';
            if (r >= 96) b = 'q';
        }
        bytes.push_back(b);
        return KeySupply::text(KeyText::character(b));
    }
    void tone_requested(int hz, float) override {
        ++tones_this_frame;
        paddle_tone = paddle_tone || hz != 300;
    }
    void phase_entered(Phase p) override {
        in_rally = p == Phase::rally;
        if (p == Phase::player_scores || p == Phase::computer_scores) ++points_;
        tones_this_frame = 0;
        paddle_tone = false;
    }
    void frame_ended(const GameState&, BallOutcome) override {
        ++frames;
        if (tones_this_frame >= 2) ++frames_with_two;
        if (tones_this_frame == 2 && paddle_tone && !double_hit_frame) double_hit_frame = frames;
        tones_this_frame = 0;
        paddle_tone = false;
    }

  private:
    std::mt19937 dice_;
    int points_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_double_hit_keys HH:MM:SS.hh OUT\n");
        return 2;
    }
    TimeOfDay t;
    if (!parse_time_of_day(argv[1], t)) return 2;
    for (unsigned seed = 1; seed <= 20000; ++seed) {
        SimHost host(t);
        Platform platform(host);
        RandomPlayer player(seed);
        platform.take_keys_from(&player);
        platform.observe(&player);
        Game game(platform);
        GameRunner runner(game);
        run_on_virtual_clock(runner, host, {});
        // One such frame only, in a rally that goes on: the ball not caught in a corner.
        if (!player.double_hit_frame || player.frames_with_two != 1 ||
            player.frames < player.double_hit_frame + RandomPlayer::idle_after)
            continue;
        const std::vector<unsigned char>& bytes = player.bytes;
        std::FILE* f = std::fopen(argv[2], "wb");
        if (!f) return 1;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        std::printf("seed %u: two hits in rally frame %lld, %zu bytes\n", seed,
                    static_cast<long long>(player.double_hit_frame), bytes.size());
        return 0;
    }
    std::fprintf(stderr, "no double hit found\n");
    return 1;
}

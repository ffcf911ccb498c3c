// Writes key files for the end-to-end runs: a scripted player that plays the real game in-process,
// tracking the ball and choosing each return's direction, until the wanted point is won.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "game.h"
#include "sim_host.h"

using namespace volley;

namespace {

// Key bytes from a player that watches the game and follows a plan: for each return, how many
// extra up-and-down pairs to make (spin) and the direction of its last move.
struct Step {
    int pairs;
    bool last_down;
};

class Player : public KeySource, public GameObserver {
  public:
    Player(char serve, std::vector<Step> plan) : serve_(serve), plan_(std::move(plan)) {}
    Game* game = nullptr;
    std::vector<unsigned char> bytes;
    bool in_rally = false;
    int player_points = 0, computer_points = 0;

    KeySupply next(Time) override {
        if (bytes.size() >= 40000 || player_points + computer_points > 0) return KeySupply::end();
        const unsigned char b = choose();
        bytes.push_back(b);
        return KeySupply::text(KeyText::character(b));
    }
    void phase_entered(Phase p) override {
        in_rally = p == Phase::rally;
        if (p == Phase::player_scores) ++player_points;
        if (p == Phase::computer_scores) ++computer_points;
    }

  private:
    unsigned char choose() {
        if (!in_rally) return serve_sent_++ == 0 && serve_ ? serve_ : ' ';
        const GameState& s = game->state;
        if (s.ball_dir_x == dir_right) {
            if (returning_) ++step_;
            returning_ = false;
            pairs_done_ = 0;
            return '.';
        }
        if (s.ball_x < 80 || step_ >= plan_.size()) return '.';
        returning_ = true;
        const float gap = s.ball_y - s.player_y;
        if (gap > 8 && s.player_y < player_y_max) return 'a';
        if (gap < -8 && s.player_y > player_y_min) return 'q';
        const Step& st = plan_[step_];
        if (pairs_done_ < 2 * st.pairs + 2) {
            const bool first_of_pair = pairs_done_++ % 2 == 0;
            if (pairs_done_ <= 2 * st.pairs) return first_of_pair ? 'a' : 'q';
            return first_of_pair == st.last_down ? 'q' : 'a';
        }
        return '.';
    }
    char serve_;
    std::vector<Step> plan_;
    int serve_sent_ = 0;
    std::size_t step_ = 0;
    bool returning_ = false;
    int pairs_done_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_keys HH:MM:SS.hh OUT\n");
        return 2;
    }
    TimeOfDay t;
    if (!parse_time_of_day(argv[1], t)) return 2;
    // Breadth first over plans: the shortest winning plan is the easiest to follow in a trace.
    std::vector<std::vector<Step>> plans{{}};
    for (int depth = 1; depth <= 4; ++depth) {
        std::vector<std::vector<Step>> next;
        for (const auto& base : plans)
            for (int pairs = 0; pairs < 4; ++pairs)
                for (bool down : {false, true}) {
                    auto p = base;
                    p.push_back({pairs, down});
                    next.push_back(p);
                }
        for (char serve : {'\0', 'a', 'q'})
            for (const auto& plan : next) {
                SimHost host(t);
                Platform platform(host);
                Player player(serve, plan);
                platform.take_keys_from(&player);
                platform.observe(&player);
                Game game(platform);
                player.game = &game;
                GameRunner runner(game);
                run_on_virtual_clock(runner, host, {});
                if (player.player_points == 1) {
                    std::FILE* f = std::fopen(argv[2], "wb");
                    if (!f) return 1;
                    std::fwrite(player.bytes.data(), 1, player.bytes.size(), f);
                    std::fclose(f);
                    std::printf("serve '%c', %zu returns planned, %zu bytes\n", serve ? serve : '-',
                                plan.size(), player.bytes.size());
                    return 0;
                }
            }
        plans = next;
    }
    std::fprintf(stderr, "no point found\n");
    return 1;
}

// The _volley extension: a game stepped from Python, and the environments for learning agents.
// Every call that runs the game lets the interpreter's lock go; the numpy arrays that show the
// game's screen keep the game alive.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "env_core.h"
#include "handles.h"
#include "palette.h"
#include "vector_core.h"

namespace py = pybind11;
using namespace volley_py;

namespace {

// The module's VolleyError, made once at import and kept as long as the module.
py::handle& volley_error() {
    static py::handle type;
    return type;
}

// A game and the lock that keeps one thread at a time in it, shared with the screen's arrays.
struct GameBox {
    GamePtr game;
    std::mutex lock;
};

struct StepResult {
    std::string phase, outcome;
    std::uint32_t frames = 0, tones = 0;
    bool ended = false;
    int exit_status = 0;
    std::int64_t time = 0;
};

struct Snapshot {
    SnapshotPtr snapshot;
};

// Bytes, bytearray, a str of characters below 256, an int character code, or None for no key.
std::string key_text(const py::object& key) {
    std::string text;
    if (key.is_none()) return text;
    if (py::isinstance<py::bytes>(key)) {
        text = key.cast<std::string>();
    } else if (py::isinstance<py::bytearray>(key)) {
        text = py::bytearray(key).cast<std::string>();
    } else if (py::isinstance<py::str>(key)) {
        const std::u32string chars = key.cast<std::u32string>();
        for (char32_t c : chars) {
            if (c > 255) throw py::value_error("a key text holds only characters below 256");
            text += static_cast<char>(c);
        }
    } else if (py::isinstance<py::int_>(key)) {
        const long long code = key.cast<long long>();
        if (code < 0 || code > 255)
            throw py::value_error("a key's character code is 0 to 255, not " +
                                  std::to_string(code));
        text += static_cast<char>(code);
    } else {
        throw py::type_error("a key is bytes, a str, an int character code or None");
    }
    if (text.size() > 2) throw py::value_error("a key text is at most 2 bytes");
    return text;
}

py::bytes key_bytes(const volley_key& k) {
    return {reinterpret_cast<const char*>(k.bytes), k.size};
}

py::array screen_view(const std::shared_ptr<GameBox>& box) {
    // The capsule owns a reference to the game: the array outlives the Game object if need be.
    auto* keep = new std::shared_ptr<GameBox>(box);
    py::capsule owner(keep, [](void* p) { delete static_cast<std::shared_ptr<GameBox>*>(p); });
    const std::uint8_t* pixels = volley_screen(box->game.get());
    py::array_t<std::uint8_t> view({VOLLEY_SCREEN_HEIGHT, VOLLEY_SCREEN_WIDTH},
                                   {VOLLEY_SCREEN_WIDTH, 1}, pixels, owner);
    // The game's own memory: only the game writes it.
    py::detail::array_proxy(view.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return view;
}

std::string path_text(const py::object& path) {
    const py::object text = py::module_::import("os").attr("fsdecode")(path);
    return text.cast<std::string>();
}

class PyGame {
  public:
    explicit PyGame(const std::string& time) : box_(std::make_shared<GameBox>()), time_(time) {
        box_->game = new_game(time);
    }

    StepResult step(const py::object& key) {
        const std::string text = key_text(key);
        volley_step_result r{};
        volley_status status;
        {
            py::gil_scoped_release free;
            const std::lock_guard<std::mutex> hold(box_->lock);
            status = volley_step(game(), reinterpret_cast<const std::uint8_t*>(text.data()),
                                 text.size(), &r);
        }
        check(status, game());
        return {phase_text(r.phase), outcome_text(r.outcome), r.frames, r.tones,
                r.ended != 0,        r.exit_status,           r.time};
    }

    py::dict state() {
        volley_state s;
        {
            const std::lock_guard<std::mutex> hold(box_->lock);
            volley_get_state(game(), &s);
        }
        py::dict d;
        // The trace's frame fields first, in its order; then the rest of the record.
        std::size_t count = 0;
        const volley_field* fields = volley_frame_fields(&count);
        for (std::size_t i = 0; i < count; ++i) {
            float value = 0;
            std::memcpy(&value, reinterpret_cast<const char*>(&s) + fields[i].offset, sizeof value);
            d[fields[i].name] = value;
        }
        d["player_x"] = s.player_x;
        d["computer_x"] = s.computer_x;
        d["delay_count"] = s.delay_count;
        d["sweep_frequency"] = s.sweep_frequency;
        d["serve_key"] = key_bytes(s.serve_key);
        d["rally_key"] = key_bytes(s.rally_key);
        d["pause_key"] = key_bytes(s.pause_key);
        return d;
    }

    py::array screen() { return screen_view(box_); }

    py::array tones() {
        const std::lock_guard<std::mutex> hold(box_->lock);
        std::size_t count = 0;
        const volley_tone* t = volley_tones(game(), &count);
        py::array_t<std::int64_t> out({static_cast<py::ssize_t>(count), py::ssize_t{3}});
        auto rows = out.mutable_unchecked<2>();
        for (std::size_t i = 0; i < count; ++i) {
            const auto r = static_cast<py::ssize_t>(i);
            rows(r, 0) = t[i].hz;
            rows(r, 1) = t[i].start;
            rows(r, 2) = t[i].end;
        }
        return out;
    }

    std::string phase() const { return phase_text(read(volley_phase_of)); }
    bool ended() const { return read(volley_ended) != 0; }
    py::object exit_status() const {
        if (!ended()) return py::none();
        return py::int_(read(volley_exit_status));
    }
    std::int64_t time() const { return read(volley_time); }
    std::uint64_t frames() const { return read(volley_frames); }
    std::uint64_t reads() const { return read(volley_reads); }
    const std::string& time_of_day() const { return time_; }

    Snapshot save() {
        const std::lock_guard<std::mutex> hold(box_->lock);
        return {save_game(game())};
    }

    void restore(const Snapshot& s) {
        if (!s.snapshot) throw py::value_error("an empty snapshot");
        volley_status status;
        {
            py::gil_scoped_release free;
            const std::lock_guard<std::mutex> hold(box_->lock);
            status = volley_restore(game(), s.snapshot.get());
        }
        check(status, game());
    }

    py::bytes replay_bytes() {
        const std::lock_guard<std::mutex> hold(box_->lock);
        std::size_t size = 0;
        // Asked with no room, it tells the size it needs.
        const volley_status sizing = volley_replay_bytes(game(), nullptr, 0, &size);
        if (sizing != VOLLEY_ERROR_ARGUMENT || size == 0) check(sizing, game());
        std::string bytes(size, '\0');
        check(volley_replay_bytes(game(), reinterpret_cast<std::uint8_t*>(bytes.data()),
                                  bytes.size(), &size),
              game());
        bytes.resize(size);
        return py::bytes(bytes);
    }

    void save_replay(const py::object& path) {
        const std::string p = path_text(path);
        if (p.find('\0') != std::string::npos) throw py::value_error("a path holds no NUL");
        volley_status status;
        {
            py::gil_scoped_release free;
            const std::lock_guard<std::mutex> hold(box_->lock);
            status = volley_save_replay(game(), p.c_str());
        }
        check(status, game());
    }

  private:
    volley_game* game() const { return box_->game.get(); }
    // One of the game's counters, read while no other thread steps it.
    template <typename Value>
    Value read(Value (*call)(const volley_game*)) const {
        const std::lock_guard<std::mutex> hold(box_->lock);
        return call(game());
    }

    std::shared_ptr<GameBox> box_;
    std::string time_;
};

EnvOptions env_options(const std::string& obs, int frame_skip, std::int64_t max_episode_steps,
                       double repeat_action_probability, int noop_max, int auto_serve_reads,
                       int points_per_episode) {
    EnvOptions o;
    if (obs == "state")
        o.obs = ObsKind::state;
    else if (obs == "screen")
        o.obs = ObsKind::screen;
    else
        throw py::value_error("obs is \"state\" or \"screen\", not \"" + obs + "\"");
    o.frame_skip = frame_skip;
    o.max_episode_steps = max_episode_steps;
    o.repeat_action_probability = repeat_action_probability;
    o.noop_max = noop_max;
    o.auto_serve_reads = auto_serve_reads;
    o.points_per_episode = points_per_episode;
    check_options(o);
    return o;
}

// One py::str a phase, the library's names made once: every step's info names the phase.
const std::array<py::str, VOLLEY_PHASE_ENDED + 1>& phase_names() {
    static const auto* names = [] {
        auto* out = new std::array<py::str, VOLLEY_PHASE_ENDED + 1>;
        for (std::size_t i = 0; i < out->size(); ++i)
            (*out)[i] = py::str(phase_text(static_cast<volley_phase>(i)));
        return out;
    }();
    return *names;
}

py::array make_obs(ObsKind kind, std::vector<py::ssize_t> batch) {
    if (kind == ObsKind::state) {
        batch.push_back(static_cast<py::ssize_t>(state_size()));
        return py::array_t<float>(batch);
    }
    batch.push_back(VOLLEY_SCREEN_HEIGHT);
    batch.push_back(VOLLEY_SCREEN_WIDTH);
    return py::array_t<std::uint8_t>(batch);
}

class PyEnv {
  public:
    explicit PyEnv(EnvOptions options) : core_(options), obs_(make_obs(core_.options().obs, {})) {}

    void seed(std::uint64_t key) { core_.seed(key); }

    py::tuple reset() {
        void* out = obs_.mutable_data();
        {
            py::gil_scoped_release free;
            core_.reset();
            core_.write_obs(out);
        }
        return py::make_tuple(obs_, reset_info());
    }

    py::tuple step(std::int64_t action) {
        EnvCore::check_action(action);
        void* out = obs_.mutable_data();
        EnvStep r;
        {
            py::gil_scoped_release free;
            r = core_.step(action);
            core_.write_obs(out);
        }
        return py::make_tuple(obs_, r.reward, r.terminated, r.truncated, info());
    }

    py::dict info() const {
        py::dict d;
        d["phase"] = phase_names()[core_.phase()];
        d["score"] = py::make_tuple(core_.player_points(), core_.computer_points());
        return d;
    }

    py::dict reset_info() const {
        py::dict d = info();
        d["time"] = core_.time_of_day();
        return d;
    }

    py::array screen() const {
        py::array_t<std::uint8_t> out({VOLLEY_SCREEN_HEIGHT, VOLLEY_SCREEN_WIDTH});
        core_.write_screen(out.mutable_data());
        return out;
    }

    EnvSnapshot save() const { return core_.save(); }
    py::array restore(const EnvSnapshot& s) {
        {
            py::gil_scoped_release free;
            core_.restore(s);
        }
        core_.write_obs(obs_.mutable_data());
        return obs_;
    }

    const EnvCore& core() const { return core_; }

  private:
    EnvCore core_;
    py::array obs_;
};

AutoresetMode autoreset_mode(const std::string& mode) {
    if (mode == "NextStep") return AutoresetMode::next_step;
    if (mode == "SameStep") return AutoresetMode::same_step;
    throw py::value_error("autoreset_mode is \"NextStep\" or \"SameStep\", not \"" + mode + "\"");
}

class PyVectorEnv {
  public:
    PyVectorEnv(std::size_t n, EnvOptions options, const py::object& threads,
                const std::string& mode)
        : core_(n, options, thread_count(n, threads), autoreset_mode(mode)),
          obs_(make_obs(core_.env(0).options().obs, {static_cast<py::ssize_t>(n)})),
          final_obs_(make_obs(core_.env(0).options().obs, {static_cast<py::ssize_t>(n)})) {}

    static int thread_count(std::size_t n, const py::object& threads) {
        if (!threads.is_none()) {
            const int t = threads.cast<int>();
            if (t < 1) throw py::value_error("threads must be at least 1");
            return t;
        }
        const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
        return static_cast<int>(std::min<std::size_t>(n, cores));
    }

    // keys: one int or None an env; mask: None (all) or n bools. Gives (obs, phases).
    py::tuple reset(const std::vector<std::optional<std::uint64_t>>& keys, const py::object& mask) {
        const std::size_t n = core_.size();
        std::vector<char> marks;
        if (!mask.is_none()) {
            const auto m =
                py::array_t<bool, py::array::c_style | py::array::forcecast>::ensure(mask);
            if (!m || m.ndim() != 1 || static_cast<std::size_t>(m.shape(0)) != n)
                throw py::value_error("reset_mask: one bool for each environment");
            marks.assign(m.data(), m.data() + n);
        }
        py::array_t<std::uint8_t> phases(static_cast<py::ssize_t>(n));
        std::fill_n(phases.mutable_data(), n, std::uint8_t{0});
        void* out = obs_.mutable_data();
        std::uint8_t* ph = phases.mutable_data();
        const bool* mk = marks.empty() ? nullptr : reinterpret_cast<const bool*>(marks.data());
        {
            py::gil_scoped_release free;
            core_.reset(keys, mk, out, ph);
        }
        return py::make_tuple(obs_, phases);
    }

    // Gives (obs, rewards, terminated, truncated, extra): extra holds the raw arrays that the
    // Python side makes Gymnasium's info of.
    py::tuple step(const py::object& actions) {
        const py::array given = py::array::ensure(actions);
        if (!given || (given.dtype().kind() != 'i' && given.dtype().kind() != 'u'))
            throw py::type_error("actions are an array of ints");
        const auto a =
            py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(given);
        if (a.ndim() != 1 || static_cast<std::size_t>(a.shape(0)) != core_.size())
            throw py::value_error("actions: one for each environment, shape (" +
                                  std::to_string(core_.size()) + ",)");
        const auto n = static_cast<py::ssize_t>(core_.size());
        py::array_t<double> rewards(n), episode_return(n);
        py::array_t<bool> terminated(n), truncated(n), restarted(n);
        py::array_t<std::uint8_t> phases(n), final_phases(n);
        py::array_t<std::int64_t> episode_length(n);
        const VectorBuffers out{obs_.mutable_data(),           final_obs_.mutable_data(),
                                rewards.mutable_data(),        terminated.mutable_data(),
                                truncated.mutable_data(),      phases.mutable_data(),
                                final_phases.mutable_data(),   restarted.mutable_data(),
                                episode_return.mutable_data(), episode_length.mutable_data()};
        const std::int64_t* act = a.data();
        {
            py::gil_scoped_release free;
            core_.step(act, out);
        }
        py::dict extra;
        extra["phases"] = phases;
        extra["restarted"] = restarted;
        extra["episode_return"] = episode_return;
        extra["episode_length"] = episode_length;
        if (core_.mode() == AutoresetMode::same_step) {
            extra["final_obs"] = final_obs_;
            extra["final_phases"] = final_phases;
        }
        return py::make_tuple(obs_, rewards, terminated, truncated, extra);
    }

    std::size_t size() const { return core_.size(); }
    int threads() const { return core_.threads(); }
    py::array scores() const {
        py::array_t<std::int64_t> out({static_cast<py::ssize_t>(core_.size()), py::ssize_t{2}});
        for (std::size_t i = 0; i < core_.size(); ++i) {
            out.mutable_data()[2 * i] = core_.env(i).player_points();
            out.mutable_data()[2 * i + 1] = core_.env(i).computer_points();
        }
        return out;
    }
    py::array screen(std::size_t i) const {
        if (i >= core_.size()) throw py::index_error("no environment " + std::to_string(i));
        py::array_t<std::uint8_t> out({VOLLEY_SCREEN_HEIGHT, VOLLEY_SCREEN_WIDTH});
        core_.env(i).write_screen(out.mutable_data());
        return out;
    }
    std::vector<std::string> times_of_day() const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < core_.size(); ++i) out.push_back(core_.env(i).time_of_day());
        return out;
    }

  private:
    VectorCore core_;
    py::array obs_, final_obs_;
};

}  // namespace

PYBIND11_MODULE(_volley, m) {
    m.doc() = "The game stepped from Python, one read of the keyboard at a time.";

    static py::exception<Error> error(m, "VolleyError", PyExc_RuntimeError);
    volley_error() = error;
    // NOLINTNEXTLINE(performance-unnecessary-value-param): the signature pybind11 takes
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const Error& e) {
            switch (e.status()) {
                case VOLLEY_ERROR_ARGUMENT:
                    PyErr_SetString(PyExc_ValueError, e.what());
                    return;
                case VOLLEY_ERROR_MEMORY:
                    PyErr_SetString(PyExc_MemoryError, e.what());
                    return;
                default:
                    PyErr_SetString(volley_error().ptr(), e.what());
                    return;
            }
        }
    });

    m.attr("SCREEN_WIDTH") = VOLLEY_SCREEN_WIDTH;
    m.attr("SCREEN_HEIGHT") = VOLLEY_SCREEN_HEIGHT;
    m.attr("TIME_PER_SECOND") = VOLLEY_TIME_PER_SECOND;
    m.attr("API_VERSION") = volley_api_version();
    {
        // The state vector's names and ranges: the library's frame fields, then the phase.
        std::size_t count = 0;
        const volley_field* fields = volley_frame_fields(&count);
        py::list names;
        py::array_t<float> low(static_cast<py::ssize_t>(count + 1));
        py::array_t<float> high(static_cast<py::ssize_t>(count + 1));
        for (std::size_t i = 0; i < count; ++i) {
            names.append(fields[i].name);
            low.mutable_data()[i] = fields[i].low;
            high.mutable_data()[i] = fields[i].high;
        }
        names.append("phase");
        low.mutable_data()[count] = 0;
        high.mutable_data()[count] = static_cast<float>(phase_names().size() - 1);
        for (py::array_t<float>* bound : {&low, &high}) bound->attr("setflags")(false);
        m.attr("STATE_FIELDS") = py::tuple(names);
        m.attr("STATE_LOW") = low;
        m.attr("STATE_HIGH") = high;
        m.attr("PHASES") = py::tuple(py::cast(phase_names()));
    }
    {
        // The PC palette, written once in the game's common code: colour i is PALETTE[i].
        py::array_t<std::uint8_t> palette({py::ssize_t{16}, py::ssize_t{3}});
        for (unsigned i = 0; i < 16; ++i) {
            const volley::Rgba c = volley::pc_rgba(i);
            palette.mutable_data()[3 * i] = c.r;
            palette.mutable_data()[3 * i + 1] = c.g;
            palette.mutable_data()[3 * i + 2] = c.b;
        }
        palette.attr("setflags")(false);
        m.attr("PALETTE") = palette;
    }
    m.attr("NOOP_MAX_LIMIT") = noop_max_limit;
    m.def("_env_options", &env_options, py::arg("obs") = "state", py::arg("frame_skip") = 1,
          py::arg("max_episode_steps") = 0, py::arg("repeat_action_probability") = 0.0,
          py::arg("noop_max") = 0, py::arg("auto_serve_reads") = -1,
          py::arg("points_per_episode") = 1,
          "The environments' options, checked: volley.Env's docs give each.");
    py::class_<EnvOptions>(m, "_EnvOptions");

    py::class_<StepResult>(m, "StepResult", "What one step did, up to the game's next read.")
        .def_readonly("phase", &StepResult::phase)
        .def_readonly("outcome", &StepResult::outcome)
        .def_readonly("frames", &StepResult::frames)
        .def_readonly("tones", &StepResult::tones)
        .def_readonly("ended", &StepResult::ended)
        .def_readonly("exit_status", &StepResult::exit_status)
        .def_readonly("time", &StepResult::time)
        .def("__repr__", [](const StepResult& r) {
            return "StepResult(phase='" + r.phase + "', outcome='" + r.outcome +
                   "', frames=" + std::to_string(r.frames) + ", tones=" + std::to_string(r.tones) +
                   ", ended=" + (r.ended ? "True" : "False") +
                   ", exit_status=" + std::to_string(r.exit_status) +
                   ", time=" + std::to_string(r.time) + ")";
        });

    const py::class_<Snapshot> snapshot(m, "Snapshot", "A whole game's state, from Game.save().");
    const py::class_<EnvSnapshot> env_snapshot(m, "EnvSnapshot",
                                               "A whole environment's state, from Env.save().");

    py::class_<PyGame>(m, "Game", "A game on the virtual clock, stepped one read at a time.")
        .def(py::init<const std::string&>(), py::arg("time") = "00:00:00.00")
        .def("step", &PyGame::step, py::arg("key") = py::bytes(""),
             "Gives the key text the waiting read takes (b'' or None: no key) and runs the game "
             "to its next read.")
        .def("state", &PyGame::state)
        .def("screen", &PyGame::screen,
             "The (350, 640) palette indices: a read-only view of the game's own memory.")
        .def("tones", &PyGame::tones,
             "The last step's tones, rows of (hz, start, end) on the game's clock: those still "
             "sounding or queued when it began, then its own (the last `tones` of its result).")
        .def_property_readonly("phase", &PyGame::phase)
        .def_property_readonly("ended", &PyGame::ended)
        .def_property_readonly("exit_status", &PyGame::exit_status)
        .def_property_readonly("time", &PyGame::time)
        .def_property_readonly("frames", &PyGame::frames)
        .def_property_readonly("reads", &PyGame::reads)
        .def_property_readonly("time_of_day", &PyGame::time_of_day)
        .def("save", &PyGame::save)
        .def("restore", &PyGame::restore, py::arg("snapshot"))
        .def("replay_bytes", &PyGame::replay_bytes)
        .def("save_replay", &PyGame::save_replay, py::arg("path"));

    py::class_<PyEnv>(m, "_Env")
        .def(py::init<EnvOptions>(), py::arg("options"))
        .def("seed", &PyEnv::seed, py::arg("key"))
        .def("reset", &PyEnv::reset)
        .def("step", &PyEnv::step, py::arg("action"))
        .def("screen", &PyEnv::screen, "The (350, 640) palette indices, a copy.")
        .def("save", &PyEnv::save)
        .def("restore", &PyEnv::restore, py::arg("snapshot"))
        .def_property_readonly("phase", [](const PyEnv& e) { return phase_text(e.core().phase()); })
        .def_property_readonly("time_of_day", [](const PyEnv& e) { return e.core().time_of_day(); })
        .def_property_readonly("steps", [](const PyEnv& e) { return e.core().steps(); })
        .def_property_readonly("episode_return",
                               [](const PyEnv& e) { return e.core().episode_return(); });

    py::class_<PyVectorEnv>(m, "_VectorEnv")
        .def(py::init<std::size_t, EnvOptions, const py::object&, const std::string&>(),
             py::arg("n"), py::arg("options"), py::arg("threads") = py::none(),
             py::arg("autoreset_mode") = "NextStep")
        .def("reset", &PyVectorEnv::reset, py::arg("keys"), py::arg("mask") = py::none())
        .def("step", &PyVectorEnv::step, py::arg("actions"))
        .def("screen", &PyVectorEnv::screen, py::arg("i"))
        .def("scores", &PyVectorEnv::scores,
             "Each game's points so far: rows of (player, computer).")
        .def_property_readonly("times_of_day", &PyVectorEnv::times_of_day)
        .def_property_readonly("num_envs", &PyVectorEnv::size)
        .def_property_readonly("threads", &PyVectorEnv::threads);
}

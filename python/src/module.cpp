// The _volley extension: a game stepped from Python, and the environments for learning agents.
// Every call that runs the game lets the interpreter's lock go and takes the object's own lock
// (never the other way round, so no deadlock); the numpy arrays that show the game's screen keep
// the game alive.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "call_lock.h"
#include "env_core.h"
#include "handles.h"
#include "palette.h"
#include "step_pool.h"
#include "vector_core.h"

namespace py = pybind11;
using namespace volley_py;

namespace {

// The module's VolleyError, made once at import and kept as long as the module.
py::handle& volley_error() {
    // A handle counts no reference of its own. The static exception object in the module's init
    // owns the type, and the translator, a lambda without captures, reaches it through here.
    static py::handle type;
    return type;
}

// Runs `call` with the interpreter's lock let go and `lock` held: one thread at a time in the
// object, and the others free to run Python meanwhile. `call` touches no Python object.
template <typename Call>
auto serially(CallLock& lock, Call&& call) -> decltype(call()) {
    const py::gil_scoped_release free;
    const std::lock_guard<CallLock> hold(lock);
    return call();
}

// The same for a call that takes about a microsecond: letting the interpreter's lock go and taking
// it back would cost more than the call. It is kept when the object is free at once (no thread
// ever waits for this lock holding the interpreter's, so no deadlock); else as serially.
template <typename Call>
auto briefly(CallLock& lock, Call&& call) -> decltype(call()) {
    if (!lock.try_lock()) return serially(lock, std::forward<Call>(call));
    const std::lock_guard<CallLock> hold(lock, std::adopt_lock);
    return call();
}

// Sets the Python exception for the C++ one being handled, as pybind11's translators would: for
// the calls that Python makes without pybind11 in between.
void raise_in_python();

// A Python function bound to the C++ object of `owner` (which it keeps alive), called with one
// argument straight from the interpreter: the steps, called millions of times a second, for which
// pybind11's dispatch cost as much as the game's frame.
template <typename Object, PyObject* (Object::*Method)(PyObject*)>
py::object bound_function(const py::handle& owner, const char* name) {
    static PyMethodDef def = {name,
                              [](PyObject* capsule, PyObject* arg) -> PyObject* {
                                  auto* object =
                                      static_cast<Object*>(PyCapsule_GetPointer(capsule, nullptr));
                                  if (!object) return nullptr;
                                  try {
                                      return (object->*Method)(arg);
                                  } catch (...) {
                                      raise_in_python();
                                      return nullptr;
                                  }
                              },
                              METH_O, nullptr};
    auto* object = owner.cast<Object*>();
    PyObject* capsule = PyCapsule_New(object, nullptr, [](PyObject* c) {
        Py_XDECREF(static_cast<PyObject*>(PyCapsule_GetContext(c)));
    });
    if (!capsule) throw py::error_already_set();
    const auto keep = py::reinterpret_steal<py::object>(capsule);
    if (PyCapsule_SetContext(capsule, owner.inc_ref().ptr()) != 0) {
        owner.dec_ref();
        throw py::error_already_set();
    }
    PyObject* function = PyCFunction_New(&def, capsule);
    if (!function) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(function);
}

// Interned once, kept for good: the keys and values that every step's result holds.
py::handle interned(const char* text) {
    PyObject* s = PyUnicode_InternFromString(text);
    if (!s) throw py::error_already_set();
    return s;
}
PyObject* reward_object(double reward) {
    static PyObject* const values[3] = {PyFloat_FromDouble(-1), PyFloat_FromDouble(0),
                                        PyFloat_FromDouble(1)};
    PyObject* out = reward == 0    ? values[1]
                    : reward == 1  ? values[2]
                    : reward == -1 ? values[0]
                                   : nullptr;
    if (out) {
        Py_INCREF(out);
        return out;
    }
    out = PyFloat_FromDouble(reward);
    if (!out) throw py::error_already_set();
    return out;
}
PyObject* bool_object(bool value) {
    PyObject* out = value ? Py_True : Py_False;
    Py_INCREF(out);
    return out;
}

std::string type_name(const py::handle& value) {
    return py::str(py::type::handle_of(value).attr("__name__"));
}

// The int that `value` stands for (anything with __index__: Python's ints and numpy's, not a
// float nor an array), or a null handle.
py::object index_of(const py::handle& value) {
    if (PyFloat_Check(value.ptr()) || !PyIndex_Check(value.ptr())) return {};
    PyObject* number = PyNumber_Index(value.ptr());
    if (!number) PyErr_Clear();
    return py::reinterpret_steal<py::object>(number);
}

// An int argument, Python's or numpy's (anything with __index__, no float), within [low, high].
std::int64_t int_arg(const py::handle& value, const char* name, std::int64_t low,
                     std::int64_t high) {
    const py::object number = index_of(value);
    if (!number)
        throw py::type_error(std::string(name) + " must be an int, not " + type_name(value));
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (overflow != 0 || v < low || v > high)
        throw py::value_error(std::string(name) + " must be " + std::to_string(low) + " to " +
                              std::to_string(high) + ", not " +
                              number.attr("__str__")().cast<std::string>());
    return v;
}

std::uint64_t seed_arg(const py::handle& value, const char* name) {
    const py::object number = index_of(value);
    if (!number)
        throw py::type_error(std::string(name) + " must be an int or None, not " +
                             type_name(value));
    const unsigned long long v = PyLong_AsUnsignedLongLong(number.ptr());
    if (PyErr_Occurred()) {
        PyErr_Clear();
        throw py::value_error(std::string(name) + " must be 0 to 2**64 - 1, not " +
                              number.attr("__str__")().cast<std::string>());
    }
    return v;
}

bool bool_arg(const py::handle& value, const char* name) {
    if (PyBool_Check(value.ptr())) return value.ptr() == Py_True;
    if (type_name(value) == "bool_" || type_name(value) == "bool") return py::cast<bool>(value);
    throw py::type_error(std::string(name) + " must be True or False, not " + type_name(value));
}

std::string str_arg(const py::handle& value, const char* name) {
    if (!PyUnicode_Check(value.ptr()))
        throw py::type_error(std::string(name) + " must be a str, not " + type_name(value));
    return value.cast<std::string>();
}

template <typename Snap>
const Snap& snapshot_arg(const py::handle& value, const char* kind) {
    if (!py::isinstance<Snap>(value))
        throw py::type_error(std::string("snapshot must be a ") + kind + ", not " +
                             type_name(value));
    return value.cast<const Snap&>();
}

// A game and the lock that keeps one thread at a time in it, shared with the screen's arrays.
struct GameBox {
    GamePtr game;
    CallLock lock;
};

// The library's step result with phase and outcome as strings of its own, so that it stays valid
// whatever the game does next.
struct StepResult {
    std::string phase, outcome;
    std::uint32_t frames = 0, tones = 0;
    bool ended = false;
    int exit_status = 0;
    std::int64_t time = 0;
};

// Copies share one read-only library snapshot, which is freed with the last of them.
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
            if (c > 255) throw py::value_error("key: a key text holds only characters below 256");
            text += static_cast<char>(c);
        }
    } else if (PyIndex_Check(key.ptr())) {
        text += static_cast<char>(int_arg(key, "key (a character code)", 0, 255));
    } else {
        throw py::type_error("key must be bytes, a str, an int character code or None, not " +
                             type_name(key));
    }
    if (text.size() > 2) throw py::value_error("key: a key text is at most 2 bytes");
    return text;
}

// Copies just the k.size bytes in use; the size is given because a key's bytes may hold a NUL.
py::bytes key_bytes(const volley_key& k) {
    return {reinterpret_cast<const char*>(k.bytes), k.size};
}

py::array screen_view(const std::shared_ptr<GameBox>& box) {
    // The capsule owns a reference to the game: the array outlives the Game object if need be.
    auto* keep = new std::shared_ptr<GameBox>(box);
    // Deletes the extra reference when numpy drops the last array built on this capsule. The box,
    // and the game in it, go with the last reference.
    py::capsule owner(keep, [](void* p) { delete static_cast<std::shared_ptr<GameBox>*>(p); });
    const std::uint8_t* pixels = volley_screen(box->game.get());
    // Passing an owner makes pybind11 wrap the pixels instead of copying them, so later changes to
    // the game show in arrays already handed out. The strides are one row and one byte: with a
    // width of 640, pixel (2, 5) lies at offset 2 * 640 + 5 = 1285.
    py::array_t<std::uint8_t> view({VOLLEY_SCREEN_HEIGHT, VOLLEY_SCREEN_WIDTH},
                                   {VOLLEY_SCREEN_WIDTH, 1}, pixels, owner);
    // The game's own memory: only the game writes it.
    py::detail::array_proxy(view.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return view;
}

// Takes what os.fsdecode takes: a str, bytes or a path object. It calls into Python, so it must
// run while the interpreter's lock is held.
std::string path_text(const py::object& path) {
    const py::object text = py::module_::import("os").attr("fsdecode")(path);
    return text.cast<std::string>();
}

class PyGame {
  public:
    explicit PyGame(const py::object& time)
        : box_(std::make_shared<GameBox>()), time_(str_arg(time, "time")) {
        box_->game = new_game(time_);
    }

    StepResult step(const py::object& key) {
        const std::string text = key_text(key);
        volley_step_result r{};
        serially(box_->lock, [&] {
            check(volley_step(game(), reinterpret_cast<const std::uint8_t*>(text.data()),
                              text.size(), &r),
                  game());
        });
        return {phase_text(r.phase), outcome_text(r.outcome), r.frames, r.tones,
                r.ended != 0,        r.exit_status,           r.time};
    }

    py::dict state() {
        volley_state s;
        serially(box_->lock, [&] { volley_get_state(game(), &s); });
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

    // Each call makes a new array object over the same pixels.
    py::array screen() { return screen_view(box_); }

    py::array tones() {
        const std::vector<volley_tone> copied = serially(box_->lock, [&] {
            std::size_t count = 0;
            const volley_tone* t = volley_tones(game(), &count);
            return std::vector<volley_tone>(t, t + count);
        });
        py::array_t<std::int64_t> out({static_cast<py::ssize_t>(copied.size()), py::ssize_t{3}});
        auto rows = out.mutable_unchecked<2>();
        for (std::size_t i = 0; i < copied.size(); ++i) {
            const auto r = static_cast<py::ssize_t>(i);
            rows(r, 0) = copied[i].hz;
            rows(r, 1) = copied[i].start;
            rows(r, 2) = copied[i].end;
        }
        return out;
    }

    std::string phase() { return phase_text(read(volley_phase_of)); }
    bool ended() { return read(volley_ended) != 0; }
    py::object exit_status() {
        int status = 0;
        const bool over = serially(box_->lock, [&] {
            status = volley_exit_status(game());
            return volley_ended(game()) != 0;
        });
        if (!over) return py::none();
        return py::int_(status);
    }
    std::int64_t time() { return read(volley_time); }
    std::uint64_t frames() { return read(volley_frames); }
    std::uint64_t reads() { return read(volley_reads); }
    const std::string& time_of_day() const { return time_; }

    Snapshot save() {
        return {serially(box_->lock, [&] { return save_game(game()); })};
    }

    void restore(const py::object& snapshot) {
        const Snapshot& s = snapshot_arg<Snapshot>(snapshot, "Snapshot from Game.save()");
        if (!s.snapshot) throw py::value_error("snapshot: an empty snapshot");
        serially(box_->lock, [&] { check(volley_restore(game(), s.snapshot.get()), game()); });
    }

    py::bytes replay_bytes() {
        const std::string bytes = serially(box_->lock, [&] {
            std::size_t size = 0;
            // Asked with no room, it tells the size it needs.
            const volley_status sizing = volley_replay_bytes(game(), nullptr, 0, &size);
            if (sizing != VOLLEY_ERROR_ARGUMENT || size == 0) check(sizing, game());
            std::string out(size, '\0');
            check(volley_replay_bytes(game(), reinterpret_cast<std::uint8_t*>(out.data()),
                                      out.size(), &size),
                  game());
            out.resize(size);
            return out;
        });
        return py::bytes(bytes);
    }

    void save_replay(const py::object& path) {
        const std::string p = path_text(path);
        if (p.find('\0') != std::string::npos) throw py::value_error("path: a path holds no NUL");
        serially(box_->lock, [&] { check(volley_save_replay(game(), p.c_str()), game()); });
    }

  private:
    volley_game* game() const { return box_->game.get(); }
    // One of the game's counters, read while no other thread steps it.
    template <typename Value>
    Value read(Value (*call)(const volley_game*)) {
        return serially(box_->lock, [&] { return call(game()); });
    }

    // Shared with the arrays from screen(), which may outlive this object.
    std::shared_ptr<GameBox> box_;
    // The text given at construction; restore() leaves it as it is, even for a snapshot of another
    // game.
    std::string time_;
};

// The most environments a VectorEnv takes: far past what a machine's memory holds of games.
constexpr std::int64_t max_vector_envs = 1 << 20;

// An int option from `low` up to an int's range; check_options names the narrower ranges.
int int_option(const py::object& value, const char* name, int low) {
    return static_cast<int>(int_arg(value, name, low, INT_MAX));
}

EnvOptions env_options(const py::object& obs, const py::object& frame_skip,
                       const py::object& max_episode_steps,
                       const py::object& repeat_action_probability, const py::object& noop_max,
                       const py::object& auto_serve_reads, const py::object& points_per_episode) {
    EnvOptions o;
    const std::string kind = str_arg(obs, "obs");
    if (kind == "state")
        o.obs = ObsKind::state;
    else if (kind == "screen")
        o.obs = ObsKind::screen;
    else
        throw py::value_error("obs is \"state\" or \"screen\", not \"" + kind + "\"");
    o.frame_skip = int_option(frame_skip, "frame_skip", 1);
    o.max_episode_steps = int_arg(max_episode_steps, "max_episode_steps", 0,
                                  std::numeric_limits<std::int64_t>::max());
    if (!PyFloat_Check(repeat_action_probability.ptr()) && !index_of(repeat_action_probability))
        throw py::type_error("repeat_action_probability must be a number, not " +
                             type_name(repeat_action_probability));
    o.repeat_action_probability = py::cast<double>(repeat_action_probability);
    o.noop_max = int_option(noop_max, "noop_max", 0);
    o.auto_serve_reads = int_option(auto_serve_reads, "auto_serve", -1);
    o.points_per_episode = int_option(points_per_episode, "points_per_episode", 1);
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

// A new uninitialised array of `Value`s straight from numpy's C call, the dtype made once: a step
// makes several, and pybind11's way costs as much again as the step.
// With `base`, the array is a view of the memory at `data`, which `base` owns.
template <typename Value>
py::array new_array(std::initializer_list<py::ssize_t> dims_list, void* data = nullptr,
                    const py::handle& base = {}) {
    static const py::handle descr = py::dtype::of<Value>().release();  // kept for good
    const auto& api = py::detail::npy_api::get();
    Py_intptr_t dims[3];
    int nd = 0;
    for (const py::ssize_t d : dims_list) dims[nd++] = d;
    descr.inc_ref();  // stolen by the call
    using api_t = py::detail::npy_api;
    const int flags = base ? api_t::NPY_ARRAY_C_CONTIGUOUS_ | api_t::NPY_ARRAY_ALIGNED_ |
                                 api_t::NPY_ARRAY_WRITEABLE_
                           : 0;
    PyObject* out = api.PyArray_NewFromDescr_(api.PyArray_Type_, descr.ptr(), nd, dims, nullptr,
                                              base ? data : nullptr, flags, nullptr);
    if (!out) throw py::error_already_set();
    auto array = py::reinterpret_steal<py::array>(out);
    if (base && api.PyArray_SetBaseObject_(out, base.inc_ref().ptr()) != 0)
        throw py::error_already_set();  // the call took the reference either way
    return array;
}

py::array make_obs(ObsKind kind) {
    if (kind == ObsKind::state) return new_array<float>({static_cast<py::ssize_t>(state_size())});
    return new_array<std::uint8_t>({VOLLEY_SCREEN_HEIGHT, VOLLEY_SCREEN_WIDTH});
}

py::array make_obs(ObsKind kind, py::ssize_t n) {
    if (kind == ObsKind::state)
        return new_array<float>({n, static_cast<py::ssize_t>(state_size())});
    return new_array<std::uint8_t>({n, VOLLEY_SCREEN_HEIGHT, VOLLEY_SCREEN_WIDTH});
}

// Arrays made at every call, as if new, from a few kept: a kept one is written over instead when
// nothing but the ring refers to it any more (no name, view, buffer or weak reference) and it has
// the shape, type and flags it was made with, which no one can tell from a new one. A caller that
// keeps its arrays gets new ones; one that drops them saves numpy's allocations, which cost more
// than a state env's step.
class ArrayRing {
  public:
    template <typename Make>
    py::array take(Make make) {
        if (large_) return make();
        for (const Kept& k : kept_)
            if (k.reusable()) return k.array;
        py::array made = make();
        // A large array costs little to make against filling it, and kept would hold its memory
        // after the caller let it go: batches of screens are not kept.
        if (made.nbytes() > largest_kept) {
            large_ = true;
            return made;
        }
        Kept& k = kept_[next_];
        next_ = (next_ + 1) % kept_.size();
        k = Kept(std::move(made));
        return k.array;
    }

  private:
    struct Kept {
        py::array array;
        void* data = nullptr;
        PyObject* descr = nullptr;
        int flags = 0;
        std::array<Py_intptr_t, 3> dims{}, strides{};

        Kept() = default;
        explicit Kept(py::array made) : array(std::move(made)) {
            const auto* a = py::detail::array_proxy(array.ptr());
            data = a->data;
            descr = a->descr;
            flags = a->flags;
            for (int i = 0; i < a->nd && i < 3; ++i) {
                dims[i] = a->dimensions[i];
                strides[i] = a->strides[i];
            }
        }
        bool reusable() const {
            PyObject* p = array.ptr();
            if (!p || Py_REFCNT(p) != 1) return false;
            const Py_ssize_t weak = Py_TYPE(p)->tp_weaklistoffset;
            if (weak > 0 && *reinterpret_cast<PyObject**>(reinterpret_cast<char*>(p) + weak))
                return false;
            const auto* a = py::detail::array_proxy(p);
            if (a->data != data || a->descr != descr || a->flags != flags || a->base || a->nd > 3)
                return false;
            for (int i = 0; i < a->nd; ++i)
                if (a->dimensions[i] != dims[i] || a->strides[i] != strides[i]) return false;
            return true;
        }
    };
    // The last step's arrays and the one before, held by the caller's names while the next is
    // made, and a few more.
    std::array<Kept, 4> kept_;
    std::size_t next_ = 0;
    bool large_ = false;
    static constexpr py::ssize_t largest_kept = 1 << 20;
};

// Zeros that cost nothing until written: numpy's calloc, lazy for a batch of screens.
py::array zero_obs(const py::array& like) {
    static const auto* zeros = new py::object(py::module_::import("numpy").attr("zeros"));
    return (*zeros)(like.attr("shape"), like.dtype());
}

// What an Env's info says, read under the env's lock.
struct EnvFacts {
    volley_phase phase = VOLLEY_PHASE_ENDED;
    int player_points = 0, computer_points = 0;

    explicit EnvFacts(const EnvCore& core)
        : phase(core.phase()),
          player_points(core.player_points()),
          computer_points(core.computer_points()) {}
};

class PyEnv {
  public:
    PyEnv(const EnvOptions& options, const py::object& copy_obs)
        : core_(options),
          copy_obs_(bool_arg(copy_obs, "copy_obs")),
          obs_(make_obs(core_.options().obs)) {}

    void seed(const py::object& key) {
        const std::uint64_t k = seed_arg(key, "key");
        serially(lock_, [&] { core_.seed(k); });
    }

    py::tuple reset() {
        py::array obs = next_obs();
        void* out = obs.mutable_data();
        std::string time;
        const EnvFacts facts = serially(lock_, [&] {
            core_.reset();
            core_.write_obs(out);
            time = core_.time_of_day();
            return EnvFacts(core_);
        });
        py::dict d = info(facts);
        d["time"] = time;
        return py::make_tuple(obs, d);
    }

    // (obs, reward, terminated, truncated, info), a new reference.
    PyObject* step(PyObject* action) {
        std::int64_t a = 0;
        int overflow = 0;
        const long long given =
            PyLong_CheckExact(action) ? PyLong_AsLongLongAndOverflow(action, &overflow) : -1;
        if (overflow == 0 && given >= 0 && given < action_count)
            a = given;
        else
            a = int_arg(action, "action", 0, action_count - 1);
        py::array obs = next_obs();
        void* out = obs.mutable_data();
        EnvStep r;
        const auto run = [&] {
            r = core_.step(a);
            core_.write_obs(out);
            return EnvFacts(core_);
        };
        const EnvFacts facts = brief_ ? briefly(lock_, run) : serially(lock_, run);
        const py::object reward = py::reinterpret_steal<py::object>(reward_object(r.reward));
        py::object d = info(facts);
        PyObject* result = PyTuple_New(5);
        if (!result) throw py::error_already_set();
        PyTuple_SET_ITEM(result, 0, obs.release().ptr());
        PyTuple_SET_ITEM(result, 1, reward.inc_ref().ptr());
        PyTuple_SET_ITEM(result, 2, bool_object(r.terminated));
        PyTuple_SET_ITEM(result, 3, bool_object(r.truncated));
        PyTuple_SET_ITEM(result, 4, d.release().ptr());
        return result;
    }

    EnvSnapshot save() {
        return serially(lock_, [&] { return core_.save(); });
    }

    py::array screen() {
        py::array out = new_array<std::uint8_t>({VOLLEY_SCREEN_HEIGHT, VOLLEY_SCREEN_WIDTH});
        auto* into = static_cast<std::uint8_t*>(out.mutable_data());
        serially(lock_, [&] { core_.write_screen(into); });
        return out;
    }

    py::array restore(const py::object& snapshot) {
        const EnvSnapshot& s = snapshot_arg<EnvSnapshot>(snapshot, "EnvSnapshot from Env.save()");
        py::array obs = next_obs();
        void* out = obs.mutable_data();
        serially(lock_, [&] {
            core_.restore(s);
            core_.write_obs(out);
        });
        return obs;
    }

    // A counter or a fact of the env, read under its lock.
    template <typename Read>
    auto read(Read r) -> decltype(r(std::declval<const EnvCore&>())) {
        return serially(lock_, [&] { return r(core_); });
    }
    const EnvOptions& options() const { return core_.options(); }
    bool copy_obs() const { return copy_obs_; }

  private:
    py::dict info(const EnvFacts& facts) {
        static const py::handle phase_key = interned("phase");
        static const py::handle score_key = interned("score");
        // The score changes at a point: the same tuple until then.
        if (!score_ || facts.player_points != score_points_[0] ||
            facts.computer_points != score_points_[1]) {
            score_ = py::make_tuple(facts.player_points, facts.computer_points);
            score_points_ = {facts.player_points, facts.computer_points};
        }
        py::dict d;
        if (PyDict_SetItem(d.ptr(), phase_key.ptr(), phase_names()[facts.phase].ptr()) != 0 ||
            PyDict_SetItem(d.ptr(), score_key.ptr(), score_.ptr()) != 0)
            throw py::error_already_set();
        return d;
    }
    // A fresh array unless the caller asked for the one buffer.
    py::array next_obs() {
        if (!copy_obs_) return obs_;
        return fresh_obs_.take([&] { return make_obs(core_.options().obs); });
    }

    CallLock lock_;
    EnvCore core_;
    bool copy_obs_;
    // A step of a few reads into the state vector, short enough to keep the interpreter's lock.
    bool brief_ = core_.options().obs == ObsKind::state && core_.options().frame_skip <= 8;
    py::array obs_;
    ArrayRing fresh_obs_;
    py::object score_;
    std::array<int, 2> score_points_{};
};

AutoresetMode autoreset_mode(const std::string& mode) {
    if (mode == "NextStep") return AutoresetMode::next_step;
    if (mode == "SameStep") return AutoresetMode::same_step;
    throw py::value_error("autoreset_mode is \"NextStep\" or \"SameStep\", not \"" + mode + "\"");
}

class PyVectorEnv {
  public:
    PyVectorEnv(const py::object& n, const EnvOptions& options, const py::object& threads,
                const std::string& mode, const py::object& stats_key, const py::object& copy_obs)
        : PyVectorEnv(static_cast<std::size_t>(int_arg(n, "num_envs", 1, max_vector_envs)), options,
                      threads, autoreset_mode(mode), stats_key, bool_arg(copy_obs, "copy_obs")) {}

    PyVectorEnv(std::size_t n, const EnvOptions& options, const py::object& threads,
                AutoresetMode mode, const py::object& stats_key, bool copy_obs)
        : core_(n, options, thread_count(n, threads), mode),
          obs_(make_obs(core_.env(0).options().obs, static_cast<py::ssize_t>(n))),
          final_obs_(make_obs(core_.env(0).options().obs, static_cast<py::ssize_t>(n))),
          copy_obs_(copy_obs),
          phases_(n),
          final_phases_(n),
          restarted_(n),
          episode_return_(n),
          episode_length_(n),
          starts_(n) {
        if (!stats_key.is_none()) {
            stats_key_ = py::str(str_arg(stats_key, "stats_key"));
            stats_mark_ = py::str("_" + str_arg(stats_key, "stats_key"));
        }
        all_ = new_array<bool>({size_n()});
        std::fill_n(static_cast<bool*>(all_.mutable_data()), n, true);
        all_.attr("setflags")(false);
    }

    // The CPUs this process may use, at most one a game; `threads` at most max_pool_threads.
    static int thread_count(std::size_t n, const py::object& threads) {
        const std::size_t t =
            threads.is_none()
                ? static_cast<std::size_t>(usable_cpus())
                : static_cast<std::size_t>(int_arg(threads, "threads", 1, max_pool_threads));
        return static_cast<int>(std::min(n, t));
    }

    // keys: one int or None an env; mask: None (all) or n bools. Gives (obs, phases). The rows
    // of the envs left alone show their games as they are.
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
        py::array phases = new_array<std::uint8_t>({size_n()});
        auto* ph = static_cast<std::uint8_t*>(phases.mutable_data());
        std::fill_n(ph, n, std::uint8_t{0});
        py::array obs = copy_obs_ ? make_obs(kind(), size_n()) : obs_;
        if (copy_obs_ && !marks.empty()) obs = zero_obs(obs);
        void* out = obs.mutable_data();
        const bool* mk = marks.empty() ? nullptr : reinterpret_cast<const bool*>(marks.data());
        const std::size_t row = core_.obs_bytes();
        serially(lock_, [&] {
            core_.reset(keys, mk, out, ph);
            const double now = seconds();
            for (std::size_t i = 0; i < n; ++i)
                if (!mk || mk[i]) starts_[i] = now;
            if (!copy_obs_ || !mk) return;
            for (std::size_t i = 0; i < n; ++i)
                if (!mk[i] && core_.env(i).started())
                    core_.env(i).write_obs(static_cast<char*>(out) + i * row);
        });
        return py::make_tuple(obs, phases);
    }

    // The actions as n int64s in a row at `data`, and what holds them: an int64 array as it is,
    // any other ints converted.
    py::object actions_of(const py::handle& actions, const std::int64_t*& data) const {
        using api_t = py::detail::npy_api;
        if (api_t::get().PyArray_Check_(actions.ptr())) {
            // Looked at directly: pybind11's check makes a dtype and an array of its own.
            static const py::handle int64 = py::dtype::of<std::int64_t>().release();  // for good
            const auto* a = py::detail::array_proxy(actions.ptr());
            const int row = api_t::NPY_ARRAY_C_CONTIGUOUS_ | api_t::NPY_ARRAY_ALIGNED_;
            if (a->nd == 1 && a->dimensions[0] == size_n() && (a->flags & row) == row &&
                api_t::get().PyArray_EquivTypes_(a->descr, int64.ptr())) {
                data = reinterpret_cast<const std::int64_t*>(a->data);
                return py::reinterpret_borrow<py::object>(actions);
            }
        }
        const py::array given = py::array::ensure(actions);
        if (!given || (given.dtype().kind() != 'i' && given.dtype().kind() != 'u'))
            throw py::type_error("actions must be an array of ints, one for each environment");
        auto a =
            py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(given);
        if (!a) throw py::error_already_set();
        if (a.ndim() != 1 || static_cast<std::size_t>(a.shape(0)) != core_.size())
            throw py::value_error("actions: one for each environment, shape (" +
                                  std::to_string(core_.size()) + ",)");
        data = a.data();
        return a;
    }

    // (obs, rewards, terminated, truncated, info) as Gymnasium's vector envs give them, a new
    // reference: every array and the info made here, none in Python.
    PyObject* step(PyObject* actions) {
        const std::int64_t* act = nullptr;
        const py::object held = actions_of(actions, act);
        const std::size_t n = core_.size();
        py::array obs =
            copy_obs_ ? rings_[0].take([&] { return make_obs(kind(), size_n()); }) : obs_;
        py::array rewards = rings_[1].take([&] { return new_array<double>({size_n()}); });
        py::array terminated = rings_[2].take([&] { return new_array<bool>({size_n()}); });
        py::array truncated = rings_[3].take([&] { return new_array<bool>({size_n()}); });
        auto* term = static_cast<bool*>(terminated.mutable_data());
        auto* trunc = static_cast<bool*>(truncated.mutable_data());
        const VectorBuffers out{obs.mutable_data(),
                                final_obs_.mutable_data(),
                                static_cast<double*>(rewards.mutable_data()),
                                term,
                                trunc,
                                phases_.data(),
                                final_phases_.data(),
                                reinterpret_cast<bool*>(restarted_.data()),
                                episode_return_.data(),
                                episode_length_.data()};
        std::size_t ended_count = 0;
        double now = 0;
        const auto run = [&] {
            core_.step(act, out);
            bool restarted = false;
            for (std::size_t i = 0; i < n; ++i) {
                ended_count += (term[i] || trunc[i]) ? 1 : 0;
                restarted = restarted || restarted_[i] != 0;
            }
            if (ended_count == 0 && !restarted) return;
            now = seconds();
            for (std::size_t i = 0; i < n; ++i) {
                if (term[i] || trunc[i])
                    episode_time_[i] = std::nearbyint((now - starts_[i]) * 1e6) / 1e6;
                if (restarted_[i] != 0) starts_[i] = now;
            }
        };
        if (brief_)
            briefly(lock_, run);
        else
            serially(lock_, run);
        py::dict info = step_info(ended_count, term, trunc);
        PyObject* result = PyTuple_New(5);
        if (!result) throw py::error_already_set();
        PyTuple_SET_ITEM(result, 0, obs.release().ptr());
        PyTuple_SET_ITEM(result, 1, rewards.release().ptr());
        PyTuple_SET_ITEM(result, 2, terminated.release().ptr());
        PyTuple_SET_ITEM(result, 3, truncated.release().ptr());
        PyTuple_SET_ITEM(result, 4, info.release().ptr());
        return result;
    }

    // Every env's snapshot, in order.
    py::list save() {
        const std::vector<EnvSnapshot> all = serially(lock_, [&] {
            std::vector<EnvSnapshot> out;
            out.reserve(core_.size());
            for (std::size_t i = 0; i < core_.size(); ++i) out.push_back(core_.env(i).save());
            return out;
        });
        py::list out;
        for (const EnvSnapshot& s : all) out.append(py::cast(s));
        return out;
    }

    py::array restore(const py::object& snapshots) {
        if (!py::isinstance<py::sequence>(snapshots))
            throw py::type_error("snapshots must be a list from VectorEnv.save(), not " +
                                 type_name(snapshots));
        const py::sequence list = py::reinterpret_borrow<py::sequence>(snapshots);
        if (list.size() != core_.size())
            throw py::value_error("snapshots: one for each environment, " +
                                  std::to_string(core_.size()) + ", not " +
                                  std::to_string(list.size()));
        std::vector<const EnvSnapshot*> each;
        std::vector<py::object> keep;  // the snapshots stay alive while the lock is waited for
        for (const py::handle item : list) {
            keep.push_back(py::reinterpret_borrow<py::object>(item));
            each.push_back(&snapshot_arg<EnvSnapshot>(item, "EnvSnapshot from VectorEnv.save()"));
        }
        py::array obs = copy_obs_ ? make_obs(kind(), size_n()) : obs_;
        void* out = obs.mutable_data();
        const std::size_t row = core_.obs_bytes();
        serially(lock_, [&] {
            // All or none: every env is asked before any is restored.
            for (std::size_t i = 0; i < core_.size(); ++i)
                if (!core_.env(i).takes(*each[i]))
                    throw Error(VOLLEY_ERROR_SNAPSHOT,
                                "environment " + std::to_string(i) +
                                    "'s snapshot restores only into the environment it came "
                                    "from, while that plays the same game");
            for (std::size_t i = 0; i < core_.size(); ++i) {
                core_.env(i).restore(*each[i]);
                core_.env(i).write_obs(static_cast<char*>(out) + i * row);
            }
        });
        return obs;
    }

    std::size_t size() const { return core_.size(); }
    int threads() const { return core_.threads(); }
    bool copy_obs() const { return copy_obs_; }
    py::array scores() {
        std::vector<std::int64_t> points(2 * core_.size());
        serially(lock_, [&] {
            for (std::size_t i = 0; i < core_.size(); ++i) {
                points[2 * i] = core_.env(i).player_points();
                points[2 * i + 1] = core_.env(i).computer_points();
            }
        });
        py::array_t<std::int64_t> out({static_cast<py::ssize_t>(core_.size()), py::ssize_t{2}});
        std::memcpy(out.mutable_data(), points.data(), points.size() * sizeof points[0]);
        return out;
    }
    py::array screen(const py::object& index) {
        const auto i = static_cast<std::size_t>(int_arg(index, "i", 0, size_n() - 1));
        py::array out = new_array<std::uint8_t>({VOLLEY_SCREEN_HEIGHT, VOLLEY_SCREEN_WIDTH});
        auto* into = static_cast<std::uint8_t*>(out.mutable_data());
        serially(lock_, [&] { core_.env(i).write_screen(into); });
        return out;
    }
    std::vector<std::string> times_of_day() {
        return serially(lock_, [&] {
            std::vector<std::string> out;
            out.reserve(core_.size());
            for (std::size_t k = 0; k < core_.size(); ++k)
                out.push_back(core_.env(k).time_of_day());
            return out;
        });
    }

    py::object stats_key() const { return stats_key_; }

  private:
    ObsKind kind() const { return core_.env(0).options().obs; }
    py::ssize_t size_n() const { return static_cast<py::ssize_t>(core_.size()); }

    // Seconds on the clock of Python's time.perf_counter, which the statistics wrapper reads.
    static double seconds() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // An object array of n (Nones), from `ring` when one is given.
    py::array objects(ArrayRing* ring = nullptr) const {
        const auto make = [&] {
            static const py::handle descr = py::dtype("O").release();  // kept for good
            const auto& api = py::detail::npy_api::get();
            Py_intptr_t dims[1] = {size_n()};
            descr.inc_ref();  // stolen by the call
            PyObject* made = api.PyArray_NewFromDescr_(api.PyArray_Type_, descr.ptr(), 1, dims,
                                                       nullptr, nullptr, 0, nullptr);
            if (!made) throw py::error_already_set();
            auto out = py::reinterpret_steal<py::array>(made);
            auto** items = static_cast<PyObject**>(out.mutable_data());
            for (std::size_t i = 0; i < core_.size(); ++i) {
                Py_INCREF(Py_None);
                items[i] = Py_None;
            }
            return out;
        };
        return ring ? ring->take(make) : make();
    }

    // Element i of the object array `out` becomes `value` (borrowed).
    static void put(const py::array& out, std::size_t i, PyObject* value) {
        auto** items = reinterpret_cast<PyObject**>(py::detail::array_proxy(out.ptr())->data);
        Py_INCREF(value);
        Py_SETREF(items[i], value);
    }

    py::array phase_objects(const std::uint8_t* phases, const bool* only, ArrayRing* ring) const {
        py::array out = objects(ring);
        for (std::size_t i = 0; i < core_.size(); ++i)
            put(out, i, only && !only[i] ? Py_None : phase_names()[phases[i]].ptr());
        return out;
    }

    template <typename Value>
    py::array copy_of(const std::vector<Value>& values) const {
        py::array out = new_array<Value>({size_n()});
        std::memcpy(out.mutable_data(), values.data(), values.size() * sizeof(Value));
        return out;
    }

    // The step's info: each env's phase, and for the envs that ended their final observation
    // and info (same step) and their episode's statistics.
    py::dict step_info(std::size_t ended_count, const bool* term, const bool* trunc) {
        static const py::handle phase_key = interned("phase");
        static const py::handle phase_mark = interned("_phase");
        py::dict info;
        const auto set = [](const py::dict& d, PyObject* key, const py::handle& value) {
            if (PyDict_SetItem(d.ptr(), key, value.ptr()) != 0) throw py::error_already_set();
        };
        set(info, phase_key.ptr(), phase_objects(phases_.data(), nullptr, &rings_[4]));
        set(info, phase_mark.ptr(), all_);
        if (ended_count == 0) return info;
        py::array ended = new_array<bool>({size_n()});
        auto* e = static_cast<bool*>(ended.mutable_data());
        for (std::size_t i = 0; i < core_.size(); ++i) e[i] = term[i] || trunc[i];
        if (core_.mode() == AutoresetMode::same_step) {
            static const py::handle final_obs_key = interned("final_obs");
            static const py::handle final_obs_mark = interned("_final_obs");
            static const py::handle final_info_key = interned("final_info");
            static const py::handle final_info_mark = interned("_final_info");
            const std::size_t row = core_.obs_bytes();
            const auto* rows = static_cast<const char*>(final_obs_.data());
            py::array final_obs = objects();
            for (std::size_t i = 0; i < core_.size(); ++i) {
                if (!e[i]) continue;
                py::array last = make_obs(kind());
                std::memcpy(last.mutable_data(), rows + i * row, row);
                put(final_obs, i, last.ptr());
            }
            set(info, final_obs_key.ptr(), final_obs);
            set(info, final_obs_mark.ptr(), ended);
            py::dict final_info;
            set(final_info, phase_key.ptr(), phase_objects(final_phases_.data(), e, nullptr));
            set(final_info, phase_mark.ptr(), ended);
            set(info, final_info_key.ptr(), final_info);
            set(info, final_info_mark.ptr(), ended);
        }
        if (!stats_key_.is_none()) {
            py::array t = new_array<double>({size_n()});
            auto* times = static_cast<double*>(t.mutable_data());
            for (std::size_t i = 0; i < core_.size(); ++i) times[i] = e[i] ? episode_time_[i] : 0;
            py::dict stats;
            stats["r"] = copy_of(episode_return_);
            stats["l"] = copy_of(episode_length_);
            stats["t"] = t;
            set(info, stats_key_.ptr(), stats);
            set(info, stats_mark_.ptr(), ended);
        }
        return info;
    }

    VectorCore core_;
    py::array obs_, final_obs_;
    CallLock lock_;
    bool copy_obs_;
    // What each step leaves for its info, besides the arrays that it hands out.
    std::vector<std::uint8_t> phases_, final_phases_;
    std::vector<char> restarted_;  // bools
    std::vector<double> episode_return_;
    std::vector<std::int64_t> episode_length_;
    std::vector<double> starts_;  // the perf_counter seconds at which each episode began
    std::vector<double> episode_time_ = std::vector<double>(core_.size());
    // A step of a few reads in all, short enough to keep the interpreter's lock.
    bool brief_ = kind() == ObsKind::state &&
                  core_.size() * static_cast<std::size_t>(core_.env(0).options().frame_skip) <= 8;
    py::array all_;  // n Trues, read only
    // What every step hands out: obs, rewards, terminated, truncated and the phases' names.
    std::array<ArrayRing, 5> rings_;
    py::object stats_key_ = py::none(), stats_mark_ = py::none();
};

void set_module_error(const ThreadError& e) {
    PyErr_SetString(volley_error().ptr(), e.what());
}

void set_module_error(const Error& e) {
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

void raise_in_python() {
    try {
        throw;
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (const py::builtin_exception& e) {
        e.set_error();
    } catch (const ThreadError& e) {
        set_module_error(e);
    } catch (const Error& e) {
        set_module_error(e);
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "an unknown failure in the module");
    }
}

}  // namespace

PYBIND11_MODULE(_volley, m) {
    m.doc() = "The game stepped from Python, one read of the keyboard at a time.";

    static py::exception<Error> error(m, "VolleyError", PyExc_RuntimeError);
    volley_error() = error;
    // NOLINTNEXTLINE(performance-unnecessary-value-param): the signature pybind11 takes
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const ThreadError& e) {
            set_module_error(e);
        } catch (const Error& e) {
            set_module_error(e);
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
    m.attr("MAX_THREADS") = max_pool_threads;
    m.def("_env_options", &env_options, py::arg("obs") = "state", py::arg("frame_skip") = 1,
          py::arg("max_episode_steps") = 0, py::arg("repeat_action_probability") = 0.0,
          py::arg("noop_max") = 0, py::arg("auto_serve_reads") = -1,
          py::arg("points_per_episode") = 1,
          "The environments' options, checked: volley.Env's docs give each.");
    const py::class_<EnvOptions> options_class(m, "_EnvOptions");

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
        .def(py::init<const py::object&>(), py::arg("time") = "00:00:00.00")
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
        .def(py::init<const EnvOptions&, const py::object&>(), py::arg("options"), py::kw_only(),
             py::arg("copy_obs") = true)
        .def("seed", &PyEnv::seed, py::arg("key"))
        .def("reset", &PyEnv::reset)
        .def(
            "step",
            [](PyEnv& e, const py::object& action) {
                return py::reinterpret_steal<py::tuple>(e.step(action.ptr()));
            },
            py::arg("action"))
        .def(
            "step_function",
            [](const py::object& self) {
                return bound_function<PyEnv, &PyEnv::step>(self, "step");
            },
            "step itself, called with no dispatch in between.")
        .def("screen", &PyEnv::screen, "The (350, 640) palette indices, a copy.")
        .def("save", &PyEnv::save)
        .def("restore", &PyEnv::restore, py::arg("snapshot"))
        .def_property_readonly(
            "phase",
            [](PyEnv& e) { return phase_text(e.read([](const EnvCore& c) { return c.phase(); })); })
        .def_property_readonly(
            "time_of_day",
            [](PyEnv& e) { return e.read([](const EnvCore& c) { return c.time_of_day(); }); })
        .def_property_readonly(
            "steps", [](PyEnv& e) { return e.read([](const EnvCore& c) { return c.steps(); }); })
        .def_property_readonly(
            "episode_return",
            [](PyEnv& e) { return e.read([](const EnvCore& c) { return c.episode_return(); }); })
        .def_property_readonly("copy_obs", &PyEnv::copy_obs);

    py::class_<PyVectorEnv>(m, "_VectorEnv")
        .def(py::init<const py::object&, const EnvOptions&, const py::object&, const std::string&,
                      const py::object&, const py::object&>(),
             py::arg("n"), py::arg("options"), py::arg("threads") = py::none(),
             py::arg("autoreset_mode") = "NextStep", py::arg("stats_key") = "episode",
             py::kw_only(), py::arg("copy_obs") = true)
        .def("reset", &PyVectorEnv::reset, py::arg("keys"), py::arg("mask") = py::none())
        .def(
            "step",
            [](PyVectorEnv& e, const py::object& actions) {
                return py::reinterpret_steal<py::tuple>(e.step(actions.ptr()));
            },
            py::arg("actions"))
        .def(
            "step_function",
            [](const py::object& self) {
                return bound_function<PyVectorEnv, &PyVectorEnv::step>(self, "step");
            },
            "step itself, called with no dispatch in between.")
        .def_property_readonly("stats_key", &PyVectorEnv::stats_key)
        .def("screen", &PyVectorEnv::screen, py::arg("i"))
        .def("save", &PyVectorEnv::save, "Every environment's EnvSnapshot, in order.")
        .def("restore", &PyVectorEnv::restore, py::arg("snapshots"),
             "Puts back the snapshots of save(), one for each environment; returns the "
             "observations.")
        .def("scores", &PyVectorEnv::scores,
             "Each game's points so far: rows of (player, computer).")
        .def_property_readonly("times_of_day", &PyVectorEnv::times_of_day)
        .def_property_readonly("num_envs", &PyVectorEnv::size)
        .def_property_readonly("threads", &PyVectorEnv::threads)
        .def_property_readonly("copy_obs", &PyVectorEnv::copy_obs);
}

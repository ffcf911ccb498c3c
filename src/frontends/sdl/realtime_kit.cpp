// Over libdbus, on a connection of our own that is closed again: SDL's use of the same library
// keeps its own.
#include "realtime_kit.h"

#include <dbus/dbus.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>

namespace volley {

namespace {

constexpr const char* service = "org.freedesktop.RealtimeKit1";
constexpr const char* object = "/org/freedesktop/RealtimeKit1";
// A start-up must not hang on a bus that does not answer.
constexpr int answer_within_ms = 500;
// Its own defaults, for a service too old to say.
constexpr std::int64_t default_rttime_max_us = 200'000;

class SystemBus {
  public:
    SystemBus() {
        dbus_error_init(&error_);
        bus_ = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error_);
        if (bus_) dbus_connection_set_exit_on_disconnect(bus_, FALSE);
    }
    ~SystemBus() {
        if (bus_) {
            dbus_connection_close(bus_);
            dbus_connection_unref(bus_);
        }
        dbus_error_free(&error_);
    }
    SystemBus(const SystemBus&) = delete;
    SystemBus& operator=(const SystemBus&) = delete;

    bool connected() const { return bus_ != nullptr; }

    // The service's answer to `call` (taken), or null with the error kept for why().
    DBusMessage* ask(DBusMessage* call) {
        if (!call) return nullptr;
        dbus_error_free(&error_);
        DBusMessage* reply =
            dbus_connection_send_with_reply_and_block(bus_, call, answer_within_ms, &error_);
        dbus_message_unref(call);
        return reply;
    }

    // Asks the service to raise `thread` to `level` by `method`; false with the reason on refusal.
    template <class Level>
    bool order(const char* method, dbus_uint64_t thread, int level_type, Level level,
               std::string& reason) {
        DBusMessage* call = dbus_message_new_method_call(service, object, service, method);
        if (call)
            dbus_message_append_args(call, DBUS_TYPE_UINT64, &thread, level_type, &level,
                                     DBUS_TYPE_INVALID);
        DBusMessage* reply = ask(call);
        if (!reply) {
            reason = why();
            return false;
        }
        dbus_message_unref(reply);
        return true;
    }

    // One of the service's integer properties, or `fallback` where it has none.
    std::int64_t property(const char* name, std::int64_t fallback) {
        DBusMessage* call =
            dbus_message_new_method_call(service, object, DBUS_INTERFACE_PROPERTIES, "Get");
        if (!call) return fallback;
        const char* interface = service;
        dbus_message_append_args(call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name,
                                 DBUS_TYPE_INVALID);
        DBusMessage* reply = ask(call);
        if (!reply) return fallback;
        std::int64_t value = fallback;
        DBusMessageIter top, variant;
        if (dbus_message_iter_init(reply, &top) &&
            dbus_message_iter_get_arg_type(&top) == DBUS_TYPE_VARIANT) {
            dbus_message_iter_recurse(&top, &variant);
            const int type = dbus_message_iter_get_arg_type(&variant);
            if (type == DBUS_TYPE_INT64) {
                dbus_int64_t v = 0;
                dbus_message_iter_get_basic(&variant, &v);
                value = v;
            } else if (type == DBUS_TYPE_INT32) {
                dbus_int32_t v = 0;
                dbus_message_iter_get_basic(&variant, &v);
                value = v;
            }
        }
        dbus_message_unref(reply);
        return value;
    }

    std::string why() const {
        if (!bus_) return "no system bus to ask RealtimeKit on";
        if (dbus_error_has_name(&error_, DBUS_ERROR_SERVICE_UNKNOWN) ||
            dbus_error_has_name(&error_, DBUS_ERROR_NAME_HAS_NO_OWNER))
            return "RealtimeKit is not running";
        return std::string("RealtimeKit: ") + (error_.message ? error_.message : "no answer");
    }

  private:
    DBusConnection* bus_ = nullptr;
    DBusError error_;
};

// The kernel warns at the soft cap and kills at the hard one: a thread that ran that long without
// a rest goes on at an ordinary priority instead of being killed. The signal comes to the thread
// that ran over, while it runs.
void leave_real_time(int) {
    const sched_param ordinary{};
    (void)syscall(SYS_sched_setscheduler, 0, SCHED_OTHER, &ordinary);
    static const char line[] =
        "volley: a thread of the game ran too long without a rest; it goes on at an ordinary "
        "priority\n";
    (void)!write(STDERR_FILENO, line, sizeof line - 1);
}

// RealtimeKit serves a process whose hard cap is at most its own maximum; the soft cap at half
// of it leaves time to step down.
bool cap_real_time_cpu(std::int64_t max_us) {
    rlimit cap{};
    if (getrlimit(RLIMIT_RTTIME, &cap) != 0) return false;
    const rlim_t hard = std::min<rlim_t>(cap.rlim_max, static_cast<rlim_t>(max_us));
    cap.rlim_max = hard;
    cap.rlim_cur = std::min<rlim_t>(cap.rlim_cur, hard / 2);
    return setrlimit(RLIMIT_RTTIME, &cap) == 0;
}

}  // namespace

bool ask_realtime_kit_for(std::int64_t thread, int priority, std::string& why) {
    dbus_threads_init_default();
    SystemBus bus;
    if (!bus.connected()) {
        why = bus.why();
        return false;
    }
    const std::int64_t max_priority = bus.property("MaxRealtimePriority", priority);
    const std::int64_t rttime_max = bus.property("RTTimeUSecMax", default_rttime_max_us);
    if (!cap_real_time_cpu(rttime_max)) {
        why = "could not cap the real-time CPU";
        return false;
    }
    struct sigaction on_cap {};
    on_cap.sa_handler = leave_real_time;
    sigemptyset(&on_cap.sa_mask);
    sigaction(SIGXCPU, &on_cap, nullptr);

    const auto level = static_cast<dbus_uint32_t>(std::min<std::int64_t>(priority, max_priority));
    return bus.order("MakeThreadRealtime", static_cast<dbus_uint64_t>(thread), DBUS_TYPE_UINT32,
                     level, why);
}

bool ask_realtime_kit(int priority, std::string& why) {
    return ask_realtime_kit_for(gettid(), priority, why);
}

bool ask_realtime_kit_nice(int nice, std::string& why) {
    dbus_threads_init_default();
    SystemBus bus;
    if (!bus.connected()) {
        why = bus.why();
        return false;
    }
    const std::int64_t min_nice = bus.property("MinNiceLevel", nice);
    const auto level = static_cast<dbus_int32_t>(std::max<std::int64_t>(nice, min_nice));
    return bus.order("MakeThreadHighPriority", static_cast<dbus_uint64_t>(gettid()),
                     DBUS_TYPE_INT32, level, why);
}

}  // namespace volley

#pragma once
// A D-Bus message bus of the test's own (a private dbus-daemon, so tests
// running side by side never meet) and a connection to it served by a
// thread of its own, for fake services written with GDBus.

#include <gio/gio.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "common/temp_dir.hpp"

namespace wynd::testing {

// A message bus of the test's own: no services to start, everyone may own
// any name and send to anyone.
class PrivateBus {
public:
    PrivateBus() {
        auto config = dir_.path() / "bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type><listen>unix:dir="
                              << dir_.path().string()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>\n";
        int pipe_ends[2];
        if (::pipe(pipe_ends) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(pipe_ends[0]);
            auto print = "--print-address=" + std::to_string(pipe_ends[1]);
            auto file = "--config-file=" + config.string();
            // Quiet: as root it warns that it cannot raise its file limit.
            int quiet = ::open("/dev/null", O_WRONLY);
            if (quiet >= 0) ::dup2(quiet, 2);
            ::execlp("dbus-daemon", "dbus-daemon", file.c_str(), "--nofork", print.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(pipe_ends[1]);
        char buffer[512];
        std::string line;
        ssize_t got = 0;
        while (line.find('\n') == std::string::npos && (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0)
            line.append(buffer, static_cast<std::size_t>(got));
        ::close(pipe_ends[0]);
        if (auto end = line.find('\n'); end != std::string::npos) address_ = line.substr(0, end);
    }
    ~PrivateBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& address() const { return address_; }

private:
    TempDir dir_;
    pid_t pid_ = -1;
    std::string address_;
};

// A connection to the bus served by a thread of its own; `run` executes on
// that thread and waits.
class BusPeer {
public:
    explicit BusPeer(const std::string& address) {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        std::promise<void> ready;
        thread_ = std::thread([&] {
            g_main_context_push_thread_default(context_);
            connection_ = g_dbus_connection_new_for_address_sync(
                address.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
            ready.set_value();
            g_main_loop_run(loop_);
            if (connection_) {
                g_dbus_connection_close_sync(connection_, nullptr, nullptr);
                g_object_unref(connection_);
            }
            while (g_main_context_pending(context_)) g_main_context_iteration(context_, FALSE);
            g_main_context_pop_thread_default(context_);
        });
        ready.get_future().wait();
    }
    virtual ~BusPeer() { stop(); }

    bool connected() const { return connection_ != nullptr; }
    GDBusConnection* connection() const { return connection_; }

    void run(std::function<void()> task) {
        std::promise<void> done;
        std::function<void()> wrapped = [&] {
            task();
            done.set_value();
        };
        g_main_context_invoke(
            context_,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            &wrapped);
        done.get_future().wait();
    }

    // Emits a signal, then makes a round trip to the bus, so the bus has
    // passed the signal on before this returns.
    void emit_signal(const char* path, const char* interface, const char* name, GVariant* parameters) {
        run([&] {
            g_dbus_connection_emit_signal(connection_, nullptr, path, interface, name, parameters, nullptr);
            GVariant* id = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                       "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                                       G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            if (id) g_variant_unref(id);
        });
    }

protected:
    void stop() {
        if (!thread_.joinable()) return;
        run([&] { before_stop(); });
        g_main_context_invoke(
            context_,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_);
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    virtual void before_stop() {}

private:
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    std::thread thread_;
};

}  // namespace wynd::testing

// Debian's squid as an upstream proxy: started in the foreground (-N) with a configuration
// of its own in a fresh temporary folder, listening on a free loopback port, caching
// nothing, with its access log in that folder; stopped by its process id. Each instance
// has its own service name, so that instances running side by side keep their shared
// memory apart.
#pragma once

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/foreground_server.h"
#include "support/free_port.h"
#include "support/scratch_directory.h"
#include "support/spawned_program.h"

namespace kelp::test {

inline constexpr const char* kSquidProgram = "/usr/sbin/squid";

inline bool squid_installed() { return ::access(kSquidProgram, X_OK) == 0; }

class SquidInstance {
public:
    SquidInstance() {
        if (!squid_installed()) return;
        // Started as root, squid works as the user "proxy", which must write its logs here.
        if (::geteuid() == 0) {
            if (const passwd* user = ::getpwnam("proxy"))
                if (::chown(scratch_.path().c_str(), user->pw_uid, user->pw_gid) != 0) return;
        }
        for (int attempt = 0; attempt < 3 && !running_; ++attempt) running_ = start();
    }
    ~SquidInstance() { stop(); }
    SquidInstance(const SquidInstance&) = delete;
    SquidInstance& operator=(const SquidInstance&) = delete;

    bool running() const { return running_; }
    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // One line per request that squid served.
    std::string access_log() const { return read_file(scratch_.file("access.log")); }
    std::string cache_log() const { return read_file(scratch_.file("cache.log")); }

    // SIGTERM, then waits for the end; the port is closed afterwards.
    void stop() {
        terminate_program(program_);
        remove_shared_memory();
        running_ = false;
    }

private:
    std::string service_name() const { return "kelptest" + std::to_string(port_); }

    // What a squid that was killed leaves behind.
    void remove_shared_memory() const {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ignored))
            if (entry.path().filename().string().rfind(service_name() + "-", 0) == 0)
                std::filesystem::remove(entry.path(), ignored);
    }

    bool start() {
        port_ = free_loopback_port();
        const std::string dir = scratch_.path().string();
        const std::string config = dir + "/squid.conf";
        write_file(config, "http_port 127.0.0.1:" + std::to_string(port_) + "\n"
                           "visible_hostname kelp-test\n"
                           "pid_filename " + dir + "/squid.pid\n"
                           "access_log stdio:" + dir + "/access.log\n"
                           "cache_log " + dir + "/cache.log\n"
                           "cache_store_log none\n"
                           "coredump_dir " + dir + "\n"
                           "cache deny all\n"
                           "cache_mem 8 MB\n"
                           "pinger_enable off\n"
                           "dns_nameservers 127.0.0.1\n"
                           "http_access allow localhost\n"
                           "http_access deny all\n"
                           "shutdown_lifetime 0 seconds\n");
        program_ = std::make_unique<SpawnedProgram>(
            kSquidProgram, std::vector<std::string>{"-N", "-n", service_name(), "-f", config});
        const bool started = accepts_soon(program_, port_);
        if (!started) remove_shared_memory();
        return started;
    }

    ScratchDirectory scratch_;
    std::unique_ptr<SpawnedProgram> program_;  // stopped first, before its folder goes
    int port_ = 0;
    bool running_ = false;
};

}  // namespace kelp::test

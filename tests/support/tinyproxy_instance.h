// Debian's tinyproxy as an upstream proxy: started in the foreground (-d) with a
// configuration of its own in a fresh temporary folder, listening on a free loopback port,
// logging every request to a file there; stopped by its process id.
#pragma once

#include <unistd.h>

#include <memory>
#include <string>

#include "support/foreground_server.h"
#include "support/free_port.h"
#include "support/scratch_directory.h"
#include "support/spawned_program.h"

namespace kelp::test {

inline constexpr const char* kTinyproxyProgram = "/usr/bin/tinyproxy";

inline bool tinyproxy_installed() { return ::access(kTinyproxyProgram, X_OK) == 0; }

class TinyproxyInstance {
public:
    TinyproxyInstance() {
        if (!tinyproxy_installed()) return;
        for (int attempt = 0; attempt < 3 && !running_; ++attempt) running_ = start();
    }
    ~TinyproxyInstance() { stop(); }
    TinyproxyInstance(const TinyproxyInstance&) = delete;
    TinyproxyInstance& operator=(const TinyproxyInstance&) = delete;

    bool running() const { return running_; }
    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Holds a "Request (file descriptor N): GET URL HTTP/1.1" line per request.
    std::string log() const { return read_file(scratch_.file("tinyproxy.log")); }

    // SIGTERM, then waits for the end; the port is closed afterwards.
    void stop() {
        terminate_program(program_);
        running_ = false;
    }

private:
    bool start() {
        port_ = free_loopback_port();
        const std::string dir = scratch_.path().string();
        const std::string config = dir + "/tinyproxy.conf";
        write_file(config, "Port " + std::to_string(port_) + "\n"
                           "Listen 127.0.0.1\n"
                           "Timeout 60\n"
                           "LogFile \"" + dir + "/tinyproxy.log\"\n"
                           "LogLevel Connect\n"
                           "MaxClients 50\n"
                           "Allow 127.0.0.1\n");
        program_ = std::make_unique<SpawnedProgram>(kTinyproxyProgram,
                                                    std::vector<std::string>{"-d", "-c", config});
        return accepts_soon(program_, port_);
    }

    ScratchDirectory scratch_;
    std::unique_ptr<SpawnedProgram> program_;  // stopped first, before its folder goes
    int port_ = 0;
    bool running_ = false;
};

}  // namespace kelp::test

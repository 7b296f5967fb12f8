// Debian's nginx as a local origin: started in the foreground with a configuration of its
// own in a fresh temporary folder, serving the folder's "www" on a free loopback port (with
// gzip for text, also to requests that came through a proxy), stopped by its process id. It
// runs as one process (no master), so that killing it leaves no worker behind. On request
// its access log holds one line per request: the bytes it read and the bytes it sent.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "foundation/net/socket_stream.h"
#include "support/free_port.h"
#include "support/process_state.h"
#include "support/scratch_directory.h"
#include "support/spawned_program.h"

namespace kelp::test {

inline constexpr const char* kNginxProgram = "/usr/sbin/nginx";

inline bool nginx_installed() { return ::access(kNginxProgram, X_OK) == 0; }

class NginxInstance {
public:
    // log_sizes: an access log of "<request length> <bytes sent>" lines.
    explicit NginxInstance(bool log_sizes = false) : log_sizes_(log_sizes) {
        if (!nginx_installed()) return;
        std::filesystem::create_directories(root());
        std::filesystem::create_directories(scratch_.file("temp"));
        for (int attempt = 0; attempt < 3 && !running_; ++attempt) running_ = start();
    }
    NginxInstance(const NginxInstance&) = delete;
    NginxInstance& operator=(const NginxInstance&) = delete;

    bool running() const { return running_; }
    int port() const { return port_; }
    // The folder nginx serves.
    std::string root() const { return scratch_.file("www"); }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::string error_log() const { return read_file(scratch_.file("error.log")); }
    std::string access_log() const { return read_file(scratch_.file("access.log")); }

private:
    bool start() {
        port_ = free_loopback_port();
        const std::string dir = scratch_.path().string();
        const std::string temp = dir + "/temp";
        const std::string config = dir + "/nginx.conf";
        write_file(config,
                   std::string(::geteuid() == 0 ? "user root;\n" : "") +
                   "daemon off;\nmaster_process off;\npid " + dir + "/nginx.pid;\n"
                   "error_log " + dir + "/error.log;\n"
                   "events { worker_connections 1024; }\n"
                   "http {\n" +
                   (log_sizes_ ? "  log_format sizes '$request_length $bytes_sent';\n"
                                 "  access_log " + dir + "/access.log sizes;\n"
                               : std::string("  access_log off;\n")) +
                   "  client_body_temp_path " + temp + "/body;\n"
                   "  proxy_temp_path " + temp + "/proxy;\n"
                   "  fastcgi_temp_path " + temp + "/fastcgi;\n"
                   "  uwsgi_temp_path " + temp + "/uwsgi;\n"
                   "  scgi_temp_path " + temp + "/scgi;\n"
                   "  types { text/html html; text/plain txt; application/octet-stream bin; }\n"
                   "  keepalive_requests 1000000;\n"
                   "  gzip on; gzip_proxied any; gzip_min_length 0; gzip_types text/plain;\n"
                   "  server {\n"
                   "    listen 127.0.0.1:" + std::to_string(port_) + ";\n"
                   "    root " + root() + ";\n"
                   "  }\n"
                   "}\n");
        program_ = std::make_unique<SpawnedProgram>(
            kNginxProgram,
            std::vector<std::string>{"-p", dir, "-e", dir + "/error.log", "-c", config});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            SocketStream probe;
            if (probe.connect(HostPort("127.0.0.1", port_), 500)) return true;
            if (process_has_ended(program_->pid())) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        program_.reset();  // kills it
        return false;
    }

    ScratchDirectory scratch_;
    std::unique_ptr<SpawnedProgram> program_;  // killed first, before its folder goes
    bool log_sizes_ = false;
    int port_ = 0;
    bool running_ = false;
};

}  // namespace kelp::test

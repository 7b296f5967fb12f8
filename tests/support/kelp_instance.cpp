#include "support/kelp_instance.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "foundation/net/socket_stream.h"
#include "support/free_port.h"
#include "support/process_state.h"
#include "support/server_log.h"

namespace kelp::test {

namespace {

bool accepts(int port) {
    SocketStream probe;
    return probe.connect(HostPort("127.0.0.1", port), 500);
}

}  // namespace

std::string kelp_binary() {
    const char* chosen = std::getenv("KELP_BINARY");
    return chosen && *chosen ? chosen : KELP_BINARY;
}

KelpInstance::KelpInstance(const std::string& settings, bool verbose) : settings_(settings), verbose_(verbose) {
    std::filesystem::create_directories(http_root());
    restart();
}

bool KelpInstance::restart() {
    running_ = false;
    // A port found free may be taken by another test before the program binds it.
    for (int attempt = 0; attempt < 3 && !running_; ++attempt) running_ = start(settings_, verbose_);
    return running_;
}

void KelpInstance::kill() {
    if (!program_) return;
    program_->send(SIGKILL);
    program_->wait();
    running_ = false;
}

KelpInstance::~KelpInstance() = default;

bool KelpInstance::start(const std::string& settings, bool verbose) {
    port_ = free_loopback_port();
    // A run before this one in the same folder left its lines in the log.
    connections_before_ = connect_lines();
    const std::string dir = folder();
    const std::string config = dir + "/kelp.cfg";
    std::string own_settings = settings;
    for (std::size_t at = own_settings.find("@PORT@"); at != std::string::npos; at = own_settings.find("@PORT@"))
        own_settings.replace(at, 6, std::to_string(port_));
    write_file(config, "bind_to = 127.0.0.1:" + std::to_string(port_) + "\n"
                       "log_dir = " + dir + "/logs\n"
                       "data_dir = " + dir + "/data\n"
                       "config_dir = " + dir + "\n"
                       // config_dir moves only the file keys that come after it.
                       "filter_file = filters.cfg\n"
                       "proxy_file = proxies.cfg\n"
                       "whitelist_file = whitelist.cfg\n"
                       "category_file = categories.cfg\n"
                       "report_dir = " + dir + "/templates\n"
                       "http_root_dir = " + http_root() + "\n" + own_settings + "\n");
    // The console copy of the log goes nowhere: the main log holds the same lines.
    program_ = std::make_unique<SpawnedProgram>(
        "/bin/sh", std::vector<std::string>{"-c", std::string("exec \"$0\" -d ") + (verbose ? "-v " : "") +
                                                      "-c \"$1\" >/dev/null",
                                            kelp_binary(), config});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (accepts(port_)) {
            // The probe is a connection of its own: its line comes before any of the test's.
            // Without the line another test's server took the port first and answered.
            while (client_connections() < 0 && !process_has_ended(program_->pid()) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (client_connections() >= 0) return true;
            break;
        }
        if (process_has_ended(program_->pid())) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const int status = program_->wait(2000);
    start_failure_ = "kelp did not listen on port " + std::to_string(port_) + " (exit " +
                     std::to_string(status) + "): " + program_->err();
    program_.reset();
    return false;
}

pid_t KelpInstance::pid() const { return program_ ? program_->pid() : -1; }

std::string KelpInstance::log() const { return read_file(folder() + "/logs/kelp.log"); }

int KelpInstance::client_connections() const { return connect_lines() - connections_before_ - 1; }

int KelpInstance::connect_lines() const {
    int count = 0;
    for (const auto& line : log_messages(folder() + "/logs/kelp.log"))
        count += line.rfind("INFO: Connect from ", 0) == 0;
    return count;
}

int KelpInstance::stop() {
    if (!program_) return -1;
    program_->send(SIGTERM);
    const int status = program_->wait();
    running_ = false;
    return status;
}

std::string KelpInstance::errors() const { return program_ ? program_->err() : start_failure_; }

}  // namespace kelp::test

// Servers that a test starts in the foreground as child processes, listening on a loopback
// port: waiting until they accept, and stopping them by their process id.
#pragma once

#include <signal.h>

#include <chrono>
#include <memory>
#include <thread>

#include "foundation/net/socket_stream.h"
#include "support/process_state.h"
#include "support/spawned_program.h"

namespace kelp::test {

// Waits until the program accepts connections on the port. When it ends first or does not
// accept within timeout_ms, it is killed and reset, and the answer is false.
inline bool accepts_soon(std::unique_ptr<SpawnedProgram>& program, int port, int timeout_ms = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        SocketStream probe;
        if (probe.connect(HostPort("127.0.0.1", port), 500)) return true;
        if (process_has_ended(program->pid())) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    program.reset();
    return false;
}

// SIGTERM, then waits for the end (it is killed after 20 s); nothing when none runs.
inline void terminate_program(std::unique_ptr<SpawnedProgram>& program) {
    if (!program) return;
    program->send(SIGTERM);
    program->wait(20000);
    program.reset();
}

}  // namespace kelp::test

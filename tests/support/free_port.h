// A loopback port that nothing listens on at the moment, for programs that must be told
// their port in a settings file. It is taken from below the kernel's ephemeral range, so
// that the servers other tests bind to port 0 and the outgoing connections of every test
// never land on it between this probe and the program's own bind.
#pragma once

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>

#include "foundation/net/server_socket.h"

namespace kelp::test {

inline int free_loopback_port() {
    int ephemeral_low = 32768;
    if (std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range"); range) range >> ephemeral_low;
    const int low = 10000;
    if (ephemeral_low > low + 1000) {
        static std::minstd_rand pick(static_cast<unsigned>(::getpid()) * 7919u +
                                     static_cast<unsigned>(std::chrono::steady_clock::now()
                                                               .time_since_epoch()
                                                               .count()));
        std::uniform_int_distribution<int> ports(low, ephemeral_low - 1);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const int port = ports(pick);
            ServerSocket probe;
            if (probe.listen(HostPort("127.0.0.1", port))) return port;
        }
    }
    ServerSocket probe;
    if (!probe.listen(HostPort("127.0.0.1", 0))) return 0;
    return probe.local_port();
}

}  // namespace kelp::test

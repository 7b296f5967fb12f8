// A client connection that the proxy accepted but cannot serve yet, because request handling
// is not built: it reads the request head, answers "503 Service Unavailable" and closes. It
// holds its worker thread no longer than the client time-out, and a stop request ends it at
// once.
#pragma once

#include "foundation/socket_stream.h"
#include "foundation/thread.h"

namespace kelp {

class UnhandledConnection : public Thread {
public:
    // The largest request head read before answering.
    static constexpr std::size_t kMaxHead = 16384;

    // Takes the descriptor of the accepted connection.
    explicit UnhandledConnection(int descriptor);

    void run() override;
    // Sets the stop flag and shuts the connection down, so that a waiting read returns.
    void request_stop() override;

private:
    SocketStream client_;
};

}  // namespace kelp

// A request handler on a real loopback connection: the test holds the raw client socket,
// the handler serves the accepted end on a thread of its own with the test's process
// objects.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "engine/handler/request_handler.h"
#include "engine/server/process_objects.h"
#include "foundation/http/http_response.h"
#include "foundation/net/server_socket.h"
#include "foundation/net/socket_stream.h"
#include "foundation/platform/error_text.h"
#include "foundation/platform/thread.h"
#include "foundation/streams/buffered_stream.h"

namespace kelp::test {

// Process objects for one test, listening (as far as the handler knows) on 127.0.0.1 at
// the port of the harness's listener.
class HandlerHarness {
public:
    HandlerHarness() {
        listener_.listen(HostPort("127.0.0.1", 0));
        objects.listen_address = HostPort("127.0.0.1", listener_.local_port());
        objects.redirect_to_self = objects.listen_address.to_string();
    }
    ~HandlerHarness() {
        request_stop();
        if (thread_.joinable()) thread_.join();
    }
    HandlerHarness(const HandlerHarness&) = delete;
    HandlerHarness& operator=(const HandlerHarness&) = delete;

    // Connects the client and starts a handler on the accepted connection; the client's reads
    // give up after receive_timeout_ms.
    bool start(int receive_timeout_ms = 10000) {
        client_ = std::make_unique<SocketStream>();
        client_->set_receive_timeout(receive_timeout_ms);
        client_->set_send_timeout(10000);
        if (!client_->connect(objects.listen_address, 5000)) return false;
        int descriptor = -1;
        if (!listener_.accept(descriptor)) return false;
        reader_ = std::make_unique<BufferedStream>(*client_);
        handler_ = std::make_unique<RequestHandler>(descriptor, objects);
        finished_ = done_.get_future();
        // Like a worker of the pool: runs the handler, then deletes it, which closes the
        // connection.
        thread_ = std::thread([this] {
            run_guarded(*handler_);
            {
                std::lock_guard<std::mutex> hold(handler_lock_);
                handler_.reset();
            }
            done_.set_value();
        });
        return true;
    }

    // What the pool does when the server stops: asks the running handler to stop.
    void request_stop() {
        std::lock_guard<std::mutex> hold(handler_lock_);
        if (handler_) handler_->request_stop();
    }

    // Whether the handler's run ended within ms.
    bool finished_within(int ms) {
        return finished_.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
    }

    bool send(std::string_view bytes) { return client_->write(bytes.data(), bytes.size()) == bytes.size(); }

    // Reads one response head and its "Content-Length" body (none without it).
    bool read_response(HttpResponse& head, std::string& body) {
        body.clear();
        if (!head.read_headers(*reader_)) return false;
        const std::int64_t length = head.content_length(0);
        body.resize(static_cast<std::size_t>(length));
        std::size_t got = 0;
        while (got < body.size()) {
            const std::size_t part = reader_->read(body.data() + got, body.size() - got);
            if (part == 0) break;
            got += part;
        }
        body.resize(got);
        return got == static_cast<std::size_t>(length);
    }

    // The bytes up to and including the first empty line, exactly as sent.
    std::string read_head_bytes() {
        std::string head;
        char c = 0;
        while (!head.ends_with("\r\n\r\n") && reader_->read(&c, 1) == 1) head += c;
        return head;
    }

    // Exactly n bytes (fewer when the connection ends first).
    std::string read_bytes(std::size_t n) {
        std::string bytes(n, '\0');
        std::size_t got = 0;
        while (got < n) {
            const std::size_t part = reader_->read(bytes.data() + got, n - got);
            if (part == 0) break;
            got += part;
        }
        bytes.resize(got);
        return bytes;
    }

    // Whether the handler ended the connection: a read meets the end of the stream or a
    // reset (not a time-out) before any further byte.
    bool connection_ended() {
        char c = 0;
        return reader_->read(&c, 1) == 0 && client_->last_error() != kErrorTimedOut;
    }

    SocketStream& client() { return *client_; }

    ProcessObjects objects;

private:
    ServerSocket listener_;
    std::unique_ptr<SocketStream> client_;
    std::unique_ptr<BufferedStream> reader_;
    std::mutex handler_lock_;
    std::unique_ptr<RequestHandler> handler_;
    std::thread thread_;
    std::promise<void> done_;
    std::future<void> finished_;
};

}  // namespace kelp::test

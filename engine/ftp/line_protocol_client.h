// A client of a line-oriented command/reply protocol: commands go out as lines on one
// control connection, replies come back as lines that begin with a three-digit code,
// possibly spread over several lines. The FTP client is built on it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/net/host_port.h"
#include "foundation/streams/buffered_stream.h"
#include "foundation/streams/stream.h"

namespace kelp {

class LineProtocolClient {
public:
    // Receive and send time-out of the plain sockets, milliseconds.
    static constexpr int kSocketTimeoutMs = 12000;
    // No peer can make a reply hold more than this: longer lines and longer replies are
    // errors, and the connection is dropped since its place in the replies is lost.
    static constexpr std::size_t kMaxReplyLine = 8192;
    static constexpr std::size_t kMaxReplyLines = 1000;

    // name: the prefix of its log lines.
    explicit LineProtocolClient(std::string name);
    virtual ~LineProtocolClient();
    LineProtocolClient(const LineProtocolClient&) = delete;
    LineProtocolClient& operator=(const LineProtocolClient&) = delete;

    // A connection to address, or null. peer receives the address the socket reached
    // (the resolved host and the port).
    virtual std::unique_ptr<Stream> open_socket(const HostPort& address, HostPort& peer);
    // Called once the control connection is open; the base answers true.
    virtual bool on_connect();
    // Drops a previous connection, then opens the control connection to address.
    virtual bool connect(const HostPort& address);
    // Closes the control connection.
    virtual void disconnect();
    // The base answers true.
    virtual bool login(const std::string& user, const std::string& password);
    // A hook for the protocol layer to forget what it set up; the base answers true.
    virtual bool reset();
    // One write of the text, with CR LF when add_crlf. A text holding CR, LF or NUL is
    // refused: it would smuggle another command onto the connection.
    virtual bool send(std::string_view text, bool add_crlf = true);
    // Reads the next reply, passing over the inner lines of a multi-line one; with
    // wait_final, preliminary (1xx) replies are passed over too.
    virtual bool read_reply(bool wait_final);
    // Logs ERROR name + ": " + text and keeps text as the error.
    virtual void set_error(const std::string& text);
    // The error "Unexpected response from " + address + ": " + the last line.
    virtual void unexpected_response();

    // The code equals wanted, or wanted is a multiple of 100 and the code has its
    // hundreds digit.
    bool code_is(int wanted) const;

    bool connected() const { return control_ != nullptr; }
    const HostPort& address() const { return address_; }
    // Where the control connection leads; data connections go there too.
    const HostPort& peer() const { return peer_; }
    const std::string& name() const { return name_; }
    const std::string& last_line() const { return last_line_; }
    bool multi() const { return multi_; }
    int code() const { return code_; }
    const std::string& reply_text() const { return reply_text_; }
    const std::string& error_text() const { return error_text_; }
    // Forgets the error and the last reply, before the client serves another request.
    void clear_error();

protected:
    // Without a control connection: the error "Connection closed", false.
    bool check_connected();

private:
    // Takes the last line apart; false when it is no reply line.
    bool parse_line();

    std::string name_;
    HostPort address_;
    HostPort peer_;
    std::unique_ptr<Stream> control_;
    std::unique_ptr<BufferedStream> reader_;
    std::string last_line_;
    bool multi_ = false;
    int code_ = 0;
    std::string reply_text_;
    std::string error_text_;
};

// Whether the text holds CR, LF or NUL, which no command line may carry.
bool has_line_break_or_nul(std::string_view text);

}  // namespace kelp

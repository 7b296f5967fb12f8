/*
 * Runs the command and reply exchange over one control stream: connecting opens the stream and
 * wraps it in a buffered reader, commands are written straight to the stream, and replies are read
 * line by line through the reader. Each parsed reply line leaves its code, its text and its
 * multi-line mark in members, which callers consult after a successful read. Failures return false
 * and leave a logged error text behind. Opening the socket is virtual, so a derived client can
 * supply another kind of stream without touching the rest.
 */
#include "engine/ftp/line_protocol_client.h"

#include <utility>

#include "foundation/http/head_line_reader.h"
#include "foundation/log/log.h"
#include "foundation/net/socket_stream.h"

namespace kelp {

namespace {

constexpr std::size_t kReaderCapacity = 4096;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Inner lines of multi-line replies that carry no code: empty, indented with a blank or
// a tab, or with a tab after their first character.
bool is_continuation(std::string_view line) {
    return line.empty() || line[0] == ' ' || line[0] == '\t' || (line.size() > 1 && line[1] == '\t');
}

}  // namespace

bool has_line_break_or_nul(std::string_view text) {
    // The length 3 is spelled out because a view built from the bare literal would end at the NUL
    // and never search for it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

LineProtocolClient::LineProtocolClient(std::string name) : name_(std::move(name)) {}

LineProtocolClient::~LineProtocolClient() { disconnect(); }

std::unique_ptr<Stream> LineProtocolClient::open_socket(const HostPort& address, HostPort& peer) {
    auto socket = std::make_unique<SocketStream>();
    socket->set_receive_timeout(kSocketTimeoutMs);
    socket->set_send_timeout(kSocketTimeoutMs);
    if (!socket->connect(address)) return nullptr;
    peer = socket->peer_address();
    return socket;
}

bool LineProtocolClient::on_connect() { return true; }

bool LineProtocolClient::connect(const HostPort& address) {
    disconnect();
    // Stored before the attempt, so that the error of a failed connection can name the address.
    address_ = address;
    peer_ = HostPort();
    control_ = open_socket(address, peer_);
    if (!control_) {
        set_error("Error connecting to " + address_.to_string());
        return false;
    }
    reader_ = std::make_unique<BufferedStream>(*control_, kReaderCapacity);
    return on_connect();
}

void LineProtocolClient::disconnect() {
    // The reader holds a reference to the control stream, so it goes first.
    reader_.reset();
    control_.reset();
}

bool LineProtocolClient::login(const std::string&, const std::string&) { return true; }

bool LineProtocolClient::reset() { return true; }

bool LineProtocolClient::check_connected() {
    if (control_) return true;
    set_error("Connection closed");
    return false;
}

bool LineProtocolClient::send(std::string_view text, bool add_crlf) {
    if (!check_connected()) return false;
    // The text itself stays out of the message: it may hold a password.
    if (has_line_break_or_nul(text)) {
        set_error("Refused to send a command with a line break or NUL to " + address_.to_string());
        return false;
    }
    std::string line(text);
    if (add_crlf) line += "\r\n";
    // The line and its CR LF are joined beforehand so that they leave in a single write.
    if (control_->write_string(line)) return true;
    set_error("Error sending to " + address_.to_string());
    return false;
}

bool LineProtocolClient::parse_line() {
    const std::string& line = last_line_;
    // At least four characters are needed, since the fourth tells whether the reply goes on.
    // "220-Hello" gives code 220, multi true and text "Hello"; "220 Ready" gives multi false; a
    // bare "220" is refused. The members keep their former values on refusal.
    if (line.size() <= 3 || !is_digit(line[0]) || !is_digit(line[1]) || !is_digit(line[2])) return false;
    code_ = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    multi_ = line[3] == '-';
    reply_text_ = line.substr(4);
    return true;
}

bool LineProtocolClient::read_reply(bool wait_final) {
    if (!check_connected()) return false;
    for (std::size_t lines = 1;; ++lines) {
        // The count runs across everything this call passes over, preliminary replies included, so
        // 1000 lines may be read and the next round fails before reading.
        if (lines > kMaxReplyLines) {
            set_error("Reply from " + address_.to_string() + " has too many lines");
            disconnect();
            return false;
        }
        const LineRead got = read_bounded_line(*reader_, last_line_, kMaxReplyLine);
        if (got == LineRead::none) {
            set_error("Server " + address_.to_string() + " did not respond");
            return false;
        }
        if (got == LineRead::too_long) {
            // Cuts the kept line to the limit, so that last_line() stays bounded after the
            // failure.
            last_line_.resize(kMaxReplyLine);
            set_error("Reply line from " + address_.to_string() + " is too long");
            disconnect();
            return false;
        }
        if (is_continuation(last_line_)) continue;
        if (!parse_line()) {
            unexpected_response();
            return false;
        }
        // A coded line with a dash is not the end: after "230-Hi" the loop reads on until a line
        // such as "230 Done" has another fourth character.
        if (multi_) continue;
        // Three digits can still form a number such as 042, which is below the lowest reply class.
        if (code_ < 100) {
            unexpected_response();
            return false;
        }
        if (code_ >= 200 || !wait_final) return true;
    }
}

void LineProtocolClient::set_error(const std::string& text) {
    log_error(name_ + ": " + text);
    error_text_ = text;
}

void LineProtocolClient::unexpected_response() {
    set_error("Unexpected response from " + address_.to_string() + ": " + last_line_);
}

bool LineProtocolClient::code_is(int wanted) const {
    if (code_ == wanted) return true;
    // With wanted 200, code 226 matches because both have the hundreds digit 2; with wanted 226,
    // only 226 itself does.
    return wanted % 100 == 0 && code_ / 100 == wanted / 100;
}

void LineProtocolClient::clear_error() {
    error_text_.clear();
    reply_text_.clear();
    last_line_.clear();
    code_ = 0;
    multi_ = false;
}

}  // namespace kelp

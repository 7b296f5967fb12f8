/*
 * Speaks FTP over a control connection and exposes the current data connection as a readable
 * stream. A transfer runs in a fixed order: binary type, PASV, the command, the data connection,
 * then the server's first reply. A retrieved file is drained through read(), which collects the
 * final reply at the end, while a listing is read whole into entries_ and handed out by
 * next_entry(). Control replies must be consumed in step with the commands; where that is given
 * up, the connection is dropped.
 */
#include "engine/ftp/ftp_client.h"

#include "foundation/http/head_line_reader.h"
#include "foundation/log/log.h"
#include "foundation/streams/buffered_stream.h"
#include "foundation/text/numbers.h"

namespace kelp {

namespace {

// Room each entry takes besides the bytes of its line: its copy of the listed path and
// its record.
constexpr std::size_t kEntryOverhead = 64;

void log_warning(const std::string& text) { log_proxy().log(kLogWarning, text); }

// The path as a LIST argument: one that begins with '-' would be taken for options.
std::string list_argument(const std::string& path) {
    return !path.empty() && path[0] == '-' ? "./" + path : path;
}

// The path a symbolic link leads to, seen from the listed path.
std::string link_target_path(const std::string& path, const std::string& target) {
    if (!target.empty() && target[0] == '/') return target;
    std::string base = path;
    // Without its trailing slash the path ends in the link's own name, which the target then
    // replaces: "/pub/latest/" with target "v2" becomes "/pub/v2".
    if (!base.empty() && base.back() == '/') base.pop_back();
    const std::size_t slash = base.rfind('/');
    if (slash == std::string::npos) return target;
    return base.substr(0, slash + 1) + target;
}

}  // namespace

bool parse_pasv_address(std::string_view text, HostPort& out) {
    const std::size_t open = text.find('(');
    if (open == std::string_view::npos) return false;
    int numbers[6] = {0, 0, 0, 0, 0, 0};
    int index = 0;
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            numbers[index] = numbers[index] * 10 + (c - '0');
            // Checked after each digit, so a long run of digits is refused before the number can
            // overflow.
            if (numbers[index] >= 256) return false;
        } else if (c == ',') {
            // A sixth comma is refused before a digit after it could be stored past the end of the
            // array.
            if (++index >= 6) return false;
        } else if (c == ')') {
            if (index != 5) return false;
            const std::string host = format_int(numbers[0]) + "." + format_int(numbers[1]) + "." +
                                     format_int(numbers[2]) + "." + format_int(numbers[3]);
            out = HostPort(host, numbers[4] * 256 + numbers[5]);
            return true;
        }
    }
    return false;
}

FtpClient::FtpClient() : LineProtocolClient("FTP") {}

FtpClient::~FtpClient() {
    // The final reply arrives over the control connection, so the transfer is ended before
    // disconnecting.
    close_data(true);
    disconnect();
}

bool FtpClient::on_connect() {
    type_i_ = false;
    if (!read_reply(true)) return false;
    if (code_is(200)) return true;
    unexpected_response();
    return false;
}

bool FtpClient::login(const std::string& user, const std::string& password) {
    type_i_ = false;
    const std::string login_user = user.empty() ? std::string(kAnonymousUser) : user;
    const std::string login_password = password.empty() ? std::string(kAnonymousPassword) : password;
    if (!send("USER " + login_user) || !read_reply(true)) return false;
    // Some servers accept the user name alone; PASS is sent only when 331 asks for it.
    if (code_is(200)) return set_type_i();
    if (!code_is(331)) {
        unexpected_response();
        return false;
    }
    if (!send("PASS " + login_password) || !read_reply(true)) return false;
    if (code_is(200)) return set_type_i();
    set_error("Invalid password");
    return false;
}

bool FtpClient::reset() {
    type_i_ = false;
    return true;
}

bool FtpClient::set_type_i() {
    // The flag is set only after the server accepts the command, so a refused or broken attempt is
    // made again on the next call.
    if (type_i_) return true;
    if (!send("TYPE I") || !read_reply(true)) return false;
    if (code_is(200)) {
        type_i_ = true;
        return true;
    }
    unexpected_response();
    return false;
}

bool FtpClient::passive() {
    if (!send("PASV") || !read_reply(true)) return false;
    HostPort named;
    if (!code_is(227) || !parse_pasv_address(reply_text(), named)) {
        unexpected_response();
        return false;
    }
    // A server must not aim the proxy at other hosts: the data connection goes where the
    // control connection went.
    const std::string host = peer().host.empty() ? address().host : peer().host;
    if (named.host != host)
        log_debug("FTP: " + address().to_string() + " named " + named.host + " for data, using " + host);
    // Only the port is taken from the reply.
    data_address_ = HostPort(host, named.port);
    return true;
}

bool FtpClient::open_data() {
    close_data(true);
    HostPort reached;
    data_ = open_socket(data_address_, reached);
    if (data_) return true;
    set_error("Passive mode connection to " + address().to_string() + " (" + data_address_.to_string() +
              ") failed");
    return false;
}

bool FtpClient::close_data(bool read_final) {
    if (!data_) return true;
    data_.reset();
    // Without read_final a reply still due stays unread on the control connection, and the next
    // command would take it for its own.
    if (!read_final) return true;
    if (!read_reply(true)) return false;
    if (code_is(200)) return true;
    unexpected_response();
    return false;
}

bool FtpClient::retrieve(const std::string& path, bool report) {
    close_data(false);
    transfer_failed_ = false;
    // The command goes out before the data connection is opened, and its first reply is read only
    // after that.
    if (!set_type_i() || !passive() || !send("RETR " + path)) return false;
    if (!open_data()) {
        // The server already has the command, so its reply is taken off the control connection
        // even though the transfer cannot happen.
        read_reply(false);
        return false;
    }
    if (!read_reply(false)) {
        close_data(false);
        return false;
    }
    if (code_is(100)) return true;
    if (report) unexpected_response();
    // The refusal was already the command's last reply, so no further one is awaited.
    close_data(false);
    return false;
}

std::vector<FtpDirEntry> FtpClient::read_listing(const std::string& path, bool& cut_off) {
    FtpDirListing listing(path);
    BufferedStream lines(*data_, kListingReader);
    std::string line;
    std::size_t held = 0;
    std::size_t added = 0;
    cut_off = false;
    for (;;) {
        const LineRead got = read_bounded_line(lines, line, kMaxReplyLine);
        if (got == LineRead::none) break;
        // The extra byte makes an empty line count too, so an endless run of blank lines still
        // reaches the budget.
        held += line.size() + 1;
        if (got == LineRead::too_long) {
            // No layout has lines this long: the rest of the line is passed over.
            LineRead rest = got;
            // The budget is tested here as well, because a single line without an end would
            // otherwise keep this loop running.
            while (rest == LineRead::too_long && held <= kMaxListingBytes) {
                rest = read_bounded_line(lines, line, kMaxReplyLine);
                held += line.size();
            }
        } else if (listing.add_line(line)) {
            ++added;
            held += path.size() + kEntryOverhead;
        }
        // Reaching max_entries counts as cut even if the server had nothing more to send, since no
        // further read is made to find out.
        if (held > kMaxListingBytes || added >= FtpDirListing::max_entries) {
            cut_off = true;
            break;
        }
    }
    return listing.take_entries();
}

bool FtpClient::list_plain(const std::string& path, bool report) {
    close_data(false);
    entries_.clear();
    next_entry_ = 0;
    if (!set_type_i() || !passive() || !send("LIST " + list_argument(path))) return false;
    if (!open_data()) {
        read_reply(false);
        return false;
    }
    if (!read_reply(false)) {
        close_data(false);
        return false;
    }
    if (!code_is(100)) {
        close_data(false);
        if (report) unexpected_response();
        return false;
    }
    bool cut_off = false;
    entries_ = read_listing(path, cut_off);
    if (cut_off) {
        // The rest of the transfer and its final reply are left unread, so the control
        // connection is out of step: it is dropped, and the entries read are shown.
        log_warning("FTP: listing of " + path + " from " + address().to_string() + " cut after " +
                    format_long(static_cast<long>(entries_.size())) + " entries");
        close_data(false);
        disconnect();
        // A cut listing succeeds only if it has something to show.
        return !entries_.empty();
    }
    // A listing that the server ended well is the directory, also with no entry at all.
    if (close_data(true)) return true;
    // When the final reply is missing or not 2xx, the entries may be only part of the directory,
    // so none are handed out.
    entries_.clear();
    return false;
}

bool FtpClient::list(const std::string& path, bool report) {
    if (!list_plain(path, report)) return false;
    if (entries_left() != 1) return true;
    // This reference points into entries_, which list_plain() clears; the target path below is a
    // new string built before that call.
    const FtpDirEntry& only = entries_[next_entry_];
    // Listing "/pub/latest" may return the single link "latest", whose name occurs in the path, so
    // its target is listed. A lone link "x" inside "/pub" does not occur there and is returned as
    // an ordinary entry. The second listing is plain, so a link leading to another link is not
    // followed further.
    if (only.kind != FtpDirEntry::Link || path.find(only.name) == std::string::npos) return true;
    // The path named a symbolic link, which listed as itself: list where it leads.
    return list_plain(link_target_path(path, only.link_target), report);
}

bool FtpClient::next_entry(FtpDirEntry& out) {
    if (next_entry_ >= entries_.size()) return false;
    out = std::move(entries_[next_entry_++]);
    // Handing out the last entry releases the list and resets the index together, which keeps
    // entries_left() at 0.
    if (next_entry_ == entries_.size()) {
        entries_.clear();
        next_entry_ = 0;
    }
    return true;
}

std::size_t FtpClient::read(void* buffer, std::size_t n) {
    if (!data_) return 0;
    const std::size_t got = data_->read(buffer, n);
    if (got > 0) return got;
    // A read of 0 means either the end or a broken connection; the stream's error code tells them
    // apart.
    if (data_->last_error() != 0) {
        transfer_failed_ = true;
        set_error("Error receiving data from " + data_address_.to_string());
    }
    // Data that ended cleanly still counts as failed unless the server confirms the transfer.
    // Closing also drops data_, so later reads return 0 at once.
    if (!close_data(true)) transfer_failed_ = true;
    return 0;
}

// The failure mark outlasts the data connection, so a caller can ask after read() has returned 0;
// the next retrieve() clears it.
int FtpClient::last_error() const { return transfer_failed_ ? 1 : 0; }

std::string FtpClient::error_text(int code) const { return code == 0 ? std::string() : error_text(); }

}  // namespace kelp

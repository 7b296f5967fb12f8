// The FTP client of the gateway: logs in, switches to binary transfers, opens passive
// data connections, retrieves files and lists directories. It is at the same time a
// stream over its data connection, from which a retrieved file is read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ftp/ftp_dir_entry.h"
#include "engine/ftp/line_protocol_client.h"
#include "foundation/net/host_port.h"
#include "foundation/streams/stream.h"

namespace kelp {

// The data address of a PASV reply text: the six numbers in the parentheses after its
// first "(", as "h1.h2.h3.h4" and h5 * 256 + h6. False when there is no "(", fewer or
// more than six numbers before ")", no ")", or a number of 256 or more.
bool parse_pasv_address(std::string_view text, HostPort& out);

class FtpClient : public LineProtocolClient, public Stream {
public:
    // The login of an empty user and the password sent for an empty one: a placeholder
    // address that belongs to no account.
    static constexpr std::string_view kAnonymousUser = "anonymous";
    static constexpr std::string_view kAnonymousPassword = "kelp@example.com";
    // What one listing may hold back (the bytes read, and the path each entry keeps);
    // past it the listing is cut.
    static constexpr std::size_t kMaxListingBytes = 16 * 1024 * 1024;
    // Capacity of the line reader over a listing.
    static constexpr std::size_t kListingReader = 4096;

    FtpClient();
    // Ends a transfer still open (reading its final reply), then disconnects.
    ~FtpClient() override;

    using LineProtocolClient::error_text;
    using LineProtocolClient::set_error;
    using Stream::set_error;

    // Reads the greeting: a 2xx reply.
    bool on_connect() override;
    // USER, and PASS when asked for; an empty user logs in as "anonymous", an empty
    // password is the placeholder address. Then TYPE I.
    bool login(const std::string& user, const std::string& password) override;
    // Forgets that TYPE I was accepted.
    bool reset() override;

    // Starts the transfer of a file: true once the server announced it (1xx); its bytes
    // are then read through this stream. report: an unexpected reply is an error.
    virtual bool retrieve(const std::string& path, bool report);
    // Lists a directory, following a symbolic link once: the entries then wait for
    // next_entry in display order.
    virtual bool list(const std::string& path, bool report);
    // Hands out the next entry of the last listing; false when none is left.
    virtual bool next_entry(FtpDirEntry& out);

    // "TYPE I" once per login.
    bool set_type_i();
    // "PASV": the data address is the control connection's peer with the port of the
    // reply, whatever host the reply names.
    bool passive();
    bool open_data();
    // Drops the data connection; with read_final the transfer's final reply is read and
    // must be 2xx. True at once without a data connection.
    bool close_data(bool read_final);
    // One LIST of path, without following links. An empty listing whose transfer ended
    // well is an empty directory.
    bool list_plain(const std::string& path, bool report);

    bool has_data() const { return data_ != nullptr; }
    const HostPort& data_address() const { return data_address_; }
    // Entries of the last listing not handed out yet.
    std::size_t entries_left() const { return entries_.size() - next_entry_; }

    // The bytes of the file being retrieved; 0 without a data connection. At the end of
    // the data the transfer's final reply is read.
    std::size_t read(void* buffer, std::size_t n) override;
    // 1 once a transfer ended in an error (a broken data connection, or a final reply
    // other than 2xx), else 0.
    int last_error() const override;
    // The client's error text for a code other than 0.
    std::string error_text(int code) const override;

private:
    // The lines of the data connection into entries; cut_off is set when the listing
    // ran past its budget.
    std::vector<FtpDirEntry> read_listing(const std::string& path, bool& cut_off);

    HostPort data_address_;
    std::unique_ptr<Stream> data_;
    std::vector<FtpDirEntry> entries_;
    std::size_t next_entry_ = 0;
    bool type_i_ = false;
    bool transfer_failed_ = false;
};

}  // namespace kelp

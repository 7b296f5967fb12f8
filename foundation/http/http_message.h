// HTTP/1.x message heads: the version, the header table in the order of creation,
// the first line, the keep-alive rule, and reading and writing heads with CR LF.
// Plain objects without locks: each belongs to one transaction.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/http/body_writer.h"
#include "foundation/http/head_line_reader.h"
#include "foundation/http/header_field.h"
#include "foundation/streams/stream.h"

namespace kelp {

struct HttpVersion {
    int major = 1;
    int minor = 0;

    // 1 when this version is greater (major first, then minor), -1 when smaller, 0
    // when equal.
    int compare(const HttpVersion& other) const;
    // "HTTP/1.1"
    std::string to_text() const;
    // The version field of a first line: digits before the first '.' make the major
    // number, digits after it the minor one, up to a further '.'; other bytes are
    // skipped, numbers too large for an int stop at the largest one.
    static HttpVersion from_field(std::string_view field);
};

class HttpMessage {
public:
    static constexpr std::size_t kBucketCount = 23;
    // The fields that a message makes room for when it takes its first.
    static constexpr std::size_t kUsualFieldCount = 16;

    HttpMessage() = default;
    virtual ~HttpMessage();
    HttpMessage(const HttpMessage&) = delete;
    HttpMessage& operator=(const HttpMessage&) = delete;

    virtual std::string first_line() const;
    // Takes the first line apart; false when it is malformed.
    virtual bool parse_first_line(std::string_view line);
    // HTTP/1.0 and below: kept when Connection or Proxy-Connection begins with
    // "Keep-Alive". From 1.1 on: kept unless one of them begins with "Close".
    virtual bool keep_alive() const;

    // Header table. Names are matched without regard to case.
    const HeaderField* find_header(std::string_view name) const;
    // The first value, or the fallback when the header is absent.
    std::string header(std::string_view name, std::string_view fallback = {}) const;
    // Appends a value; a missing header is created at the end of the order with the
    // name as given. Refused (false, nothing changed) for a name that is empty, holds
    // ':' or begins or ends with white space, and for a name or value with CR, LF or
    // NUL.
    bool add_header(std::string_view name, std::string_view value);
    // The header's values become exactly this one; an existing header keeps its place
    // and the case of its name. Refused like add_header.
    bool set_header(std::string_view name, std::string_view value);
    void remove_header(std::string_view name);
    // Removes the headers that the "Connection" values name as options of this hop
    // (a list of tokens), as the hop-by-hop headers are. The headers that frame the body
    // and "Host" are kept: the next hop reads the body by them.
    void remove_connection_options();
    // Removes every header; the version and the first line stay.
    void clear_headers();
    // The first value (empty when absent) begins with text, ignoring case.
    bool header_starts_with(std::string_view name, std::string_view text) const;
    // The "Content-Length" value; the fallback when it is absent, empty or not a
    // length (a head read with such a value is refused by read_headers).
    std::int64_t content_length(std::int64_t fallback) const;
    // The fields in the order of their creation.
    const std::vector<std::unique_ptr<HeaderField>>& fields() const { return order_; }

    HttpVersion version() const { return version_; }
    void set_version(HttpVersion version) { version_ = version; }

    // Reads a head: the first line, then header lines up to an empty line or the end
    // of the data. A first line without "HTTP/" (an HTTP/0.9 message) is given back
    // to the stream byte for byte and no header is read; bytes the stream cannot
    // take back are kept in held_bytes. False at the end of the data, on a read
    // error, and for a head that breaks the rules (head_error tells which): among
    // them a CR that is not followed by LF. In a request head, every header line
    // must be a token, a colon and a value. After a refused head the connection
    // cannot be used further.
    bool read_headers(Stream& stream);
    // Writes the first line, every value of every field in creation order as
    // "name: value", and the empty line, all with CR LF. False, with nothing written,
    // when a line would hold CR, LF or NUL; false when the stream did not take it all.
    bool write_headers(Stream& stream) const;

    // Why read_headers refused the last head; empty when it did not.
    const std::string& head_error() const { return head_error_; }
    // The start of an HTTP/0.9 line that the stream could not take back; for a
    // response the body begins with them.
    const std::string& held_bytes() const { return held_; }

    // The body writer for this head over a borrowed connection stream: a
    // ChunkedWriter when Transfer-Encoding begins with "Chunked", else a plain one.
    std::unique_ptr<BodyWriter> body_writer(Stream& connection) const;

protected:
    virtual bool is_request() const { return false; }
    // Checks and settles the framing headers of a head just read. The base checks
    // Content-Length: every value all digits and within 64 bits, all of them equal;
    // repeated equal values become one.
    virtual bool check_framing();
    // Records why the head is refused; answers false.
    bool refuse(std::string_view reason);
    // Transfer layer, content layer and a 4096-byte buffer over a borrowed stream,
    // with a length limit for bodies that are not chunked (-1: up to the end).
    std::unique_ptr<Stream> stack_body_reader(Stream& connection, std::int64_t length) const;

    HttpVersion version_;

private:
    // A field for the name: an emptied one that this thread kept, or a new one.
    static std::unique_ptr<HeaderField> new_header_field(std::string_view name);
    // Keeps the emptied field for this thread's next heads (or deletes it).
    static void recycle_header_field(std::unique_ptr<HeaderField> field);
    // The field whose key is the name lower-cased.
    HeaderField* find_name(std::string_view name) const;
    // The bucket of a name, the same for every case of it.
    static std::size_t bucket_of(std::string_view name);
    // A new field for the name (not held yet), last in the order.
    HeaderField* insert_field(std::string_view name);
    // add_header for a name and value known to pass its checks.
    void add_checked_header(std::string_view name, std::string_view value);
    bool read_header_lines(HeadLineReader& lines);
    void give_back(Stream& stream, const std::string& bytes);

    std::vector<std::unique_ptr<HeaderField>> order_;
    std::array<HeaderField*, kBucketCount> buckets_{};
    std::string head_error_;
    std::string held_;
};

}  // namespace kelp

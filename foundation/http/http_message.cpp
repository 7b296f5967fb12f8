/*
 * Reads, stores and writes the head of an HTTP message and stacks the streams for its body. order_
 * owns the fields in the order they came, while buckets_ links the same objects for look-ups by
 * name, so both must change together. read_headers takes the first line, then the header lines,
 * then checks Content-Length; a refusal leaves its reason in head_error_. Bytes that turn out to
 * be body go back into the stream or wait in held_, which stack_body_reader replays, so the head
 * has to be read before the body reader is built.
 */
#include "foundation/http/http_message.h"

#include <algorithm>
#include <climits>
#include <optional>

#include "foundation/files/list_items.h"
#include "foundation/http/chunked_reader.h"
#include "foundation/http/chunked_writer.h"
#include "foundation/http/content_decoding.h"
#include "foundation/http/length_limited_reader.h"
#include "foundation/http/replay_reader.h"
#include "foundation/platform/thread_spares.h"
#include "foundation/streams/buffered_stream.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The line just read ended with a CR that no LF followed: such a CR ends no line for
// another reader, which would then see different lines than this one.
bool ends_with_bare_cr(const HeadLineReader& lines) { return lines.terminator() == "\r"; }

// Looser than is_token, which read_header_lines demands of requests: "X Y" passes here, but a
// colon, a line end or a blank at either end does not.
bool is_header_name(std::string_view name) {
    return !name.empty() && is_head_text(name) && name.find(':') == std::string_view::npos &&
           !is_blank(name.front()) && !is_blank(name.back());
}

// A Content-Length element: one or more digits whose value fits 63 bits.
std::optional<std::int64_t> parse_length(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (!is_digit(c)) return std::nullopt;
        const int digit = c - '0';
        // Tested before multiplying, so value never overflows. After 922337203685477580 a digit 7
        // still fits and gives INT64_MAX, while for 8 the bound drops to 922337203685477579 and
        // the text is refused.
        if (value > (INT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Sticks at INT_MAX instead of overflowing, so a version with a very long number still compares as
// a high one.
int add_digit(int value, char c) {
    const int digit = c - '0';
    return value > (INT_MAX - digit) / 10 ? INT_MAX : value * 10 + digit;
}

// Emptied header fields that a thread keeps for the heads it reads and builds next, so that
// a head costs no allocations for its fields, their names and their value lists.
using SpareFields = ThreadSpares<HeaderField, 256>;

}  // namespace

// A spare field still has its old name, key and link, so all three are overwritten here; its
// values were cleared by recycle_header_field. The key must be the lower-cased name, since
// find_name compares against it.
std::unique_ptr<HeaderField> HttpMessage::new_header_field(std::string_view name) {
    std::unique_ptr<HeaderField> field = SpareFields::take();
    if (!field)
        field.reset(new HeaderField(name, std::string()));
    else
        field->name_.assign(name);
    field->next_ = nullptr;
    field->key_.resize(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) field->key_[i] = to_lower_char(name[i]);
    return field;
}

void HttpMessage::recycle_header_field(std::unique_ptr<HeaderField> field) {
    // Without room for another spare the field is simply destroyed with the parameter that owns
    // it.
    if (!field || !SpareFields::has_room()) return;
    field->values_.clear();
    SpareFields::keep(std::move(field));
}

int HttpVersion::compare(const HttpVersion& other) const {
    if (major != other.major) return major > other.major ? 1 : -1;
    if (minor != other.minor) return minor > other.minor ? 1 : -1;
    return 0;
}

std::string HttpVersion::to_text() const {
    // The versions of every head, one digit each, are written in place.
    if (major >= 0 && major <= 9 && minor >= 0 && minor <= 9) {
        std::string text = "HTTP/0.0";
        text[5] = static_cast<char>('0' + major);
        text[7] = static_cast<char>('0' + minor);
        return text;
    }
    return "HTTP/" + std::to_string(major) + "." + std::to_string(minor);
}

// Characters other than digits and dots are skipped and a second dot ends the scan, so "HTTP/1.1"
// and "1.1.5" both give 1.1, and a field without digits gives 0.0.
HttpVersion HttpVersion::from_field(std::string_view field) {
    HttpVersion version{0, 0};
    int dots = 0;
    for (const char c : field) {
        if (c == '.') {
            if (++dots > 1) break;
        } else if (is_digit(c)) {
            int& part = dots == 0 ? version.major : version.minor;
            part = add_digit(part, c);
        }
    }
    return version;
}

HttpMessage::~HttpMessage() { clear_headers(); }

std::string HttpMessage::first_line() const { return std::string(); }

bool HttpMessage::parse_first_line(std::string_view) { return true; }

// The default depends on the version: before 1.1 a connection closes unless a header asks to keep
// it, from 1.1 on it stays open unless a header says close.
bool HttpMessage::keep_alive() const {
    if (version_.compare(HttpVersion{1, 1}) < 0) {
        return header_starts_with("Connection", "Keep-Alive") ||
               header_starts_with("Proxy-Connection", "Keep-Alive");
    }
    return !header_starts_with("Connection", "Close") &&
           !header_starts_with("Proxy-Connection", "Close");
}

std::size_t HttpMessage::bucket_of(std::string_view name) {
    // The length and the two end letters, ignoring case, tell the names of a head apart
    // well enough for its few fields, and cost the same for every name.
    if (name.empty()) return 0;
    const auto end_letter = [](char c) {
        return static_cast<std::size_t>(static_cast<unsigned char>(to_lower_char(c)));
    };
    // "Host" and "HOST" both give 4 * 31 + 104 * 7 + 116 = 968 before the remainder. Case must not
    // matter here, as look-ups come with any spelling while insert_field passes the lower-case
    // key.
    return (name.size() * 31 + end_letter(name.front()) * 7 + end_letter(name.back())) % kBucketCount;
}

HeaderField* HttpMessage::find_name(std::string_view name) const {
    // The key is the name lower-cased, compared as such without being made.
    for (HeaderField* field = buckets_[bucket_of(name)]; field; field = field->next_) {
        const std::string& key = field->key_;
        if (key.size() != name.size()) continue;
        std::size_t i = 0;
        while (i < name.size() && key[i] == to_lower_char(name[i])) ++i;
        if (i == name.size()) return field;
    }
    return nullptr;
}

const HeaderField* HttpMessage::find_header(std::string_view name) const { return find_name(name); }

std::string HttpMessage::header(std::string_view name, std::string_view fallback) const {
    const HeaderField* field = find_header(name);
    if (!field || field->values_.empty()) return std::string(fallback);
    return field->values_.front();
}

bool HttpMessage::add_header(std::string_view name, std::string_view value) {
    if (!is_header_name(name) || !is_head_text(value)) return false;
    add_checked_header(name, value);
    return true;
}

// The caller must have made sure that no field has this name, and must give the new one a value.
// The returned pointer stays good while order_ grows, because the vector moves only the owning
// pointers and not the fields.
HeaderField* HttpMessage::insert_field(std::string_view name) {
    // Room for the fields of a usual head at once, rather than growing to it step by step.
    if (order_.capacity() == 0) order_.reserve(kUsualFieldCount);
    order_.push_back(new_header_field(name));
    HeaderField* field = order_.back().get();
    auto& bucket = buckets_[bucket_of(field->key_)];
    field->next_ = bucket;
    bucket = field;
    return field;
}

// Does no checks itself: name and value must have passed them in the caller. A repeated name adds
// a value to the existing field, so its lines are later written together at the place of the
// first.
void HttpMessage::add_checked_header(std::string_view name, std::string_view value) {
    HeaderField* field = find_name(name);
    if (!field) field = insert_field(name);
    field->values_.emplace_back(value);
}

bool HttpMessage::set_header(std::string_view name, std::string_view value) {
    if (!is_header_name(name) || !is_head_text(value)) return false;
    if (HeaderField* field = find_name(name)) {
        // Further values are dropped and the field keeps its place in order_ and the spelling of
        // its name.
        field->values_.resize(1);
        field->values_.front().assign(value);
        return true;
    }
    insert_field(name)->values_.emplace_back(value);
    return true;
}

void HttpMessage::remove_header(std::string_view name) {
    HeaderField* field = find_name(name);
    if (!field) return;
    // The field must leave its bucket chain before it is recycled, since recycling may destroy it
    // or hand it out again under another name.
    HeaderField** link = &buckets_[bucket_of(field->key_)];
    while (*link != field) link = &(*link)->next_;
    *link = field->next_;
    const auto held = std::find_if(order_.begin(), order_.end(), [field](const auto& f) { return f.get() == field; });
    recycle_header_field(std::move(*held));
    order_.erase(held);
}

// Removes the headers that Connection names, but not Connection itself. With "close, X-Foo, Host"
// the headers Close and X-Foo go if present, and Host stays.
void HttpMessage::remove_connection_options() {
    // Naming one of these as an option must not strip the message of its framing or its host.
    constexpr std::string_view kKept[] = {"content-length", "transfer-encoding", "host"};
    const HeaderField* connection = find_header("Connection");
    if (!connection) return;
    std::vector<std::string> options;
    for (const std::string& value : connection->values()) {
        for (const std::string_view piece : split_list(value, ",")) {
            std::string option = to_lower(trim(piece));
            if (is_token(option) && option != "connection" &&
                std::find(std::begin(kKept), std::end(kKept), option) == std::end(kKept))
                options.push_back(std::move(option));
        }
    }
    for (const std::string& option : options) remove_header(option);
}

void HttpMessage::clear_headers() {
    // The buckets hold plain pointers, so they are emptied before the fields they point to are
    // given away.
    buckets_.fill(nullptr);
    for (auto& field : order_) recycle_header_field(std::move(field));
    order_.clear();
}

bool HttpMessage::header_starts_with(std::string_view name, std::string_view text) const {
    const HeaderField* field = find_header(name);
    return starts_with_ignore_case(field && !field->values_.empty() ? std::string_view(field->values_.front())
                                                                    : std::string_view(),
                                   text);
}

std::int64_t HttpMessage::content_length(std::int64_t fallback) const {
    const HeaderField* field = find_header("Content-Length");
    // The fallback stands for a missing or empty value, and also for one that is no valid length.
    if (!field || field->values_.empty() || field->values_.front().empty()) return fallback;
    return parse_length(field->values_.front()).value_or(fallback);
}

bool HttpMessage::refuse(std::string_view reason) {
    head_error_ = reason;
    return false;
}

// Bytes go back last one first, so what the stream does not take is the front of the text. If it
// takes 4 of the 6 bytes of "hello\n", held_ becomes "he" and the stream goes on with "llo\n".
// Nothing else may have been read since those bytes.
void HttpMessage::give_back(Stream& stream, const std::string& bytes) {
    std::size_t given = 0;
    while (given < bytes.size() && stream.unget()) ++given;
    held_ = bytes.substr(0, bytes.size() - given);
}

bool HttpMessage::read_headers(Stream& stream) {
    clear_headers();
    head_error_.clear();
    held_.clear();

    // The first line counts as a non-empty line too, hence 200 header lines and one more.
    HeadLineReader lines(stream, kMaxHeadFields + 1);
    std::string line;
    auto result = lines.next(line);
    // Empty lines before a request line are skipped (some clients send one after a body).
    while (is_request() && result == HeadLineReader::Result::line && line.empty() &&
           !ends_with_bare_cr(lines))
        result = lines.next(line);
    // Only requests are refused this early. A response line may still prove to be an HTTP/0.9
    // body, where a lone CR is ordinary data, so its CR is tested after "HTTP/" has been found.
    if (result == HeadLineReader::Result::line && ends_with_bare_cr(lines) && is_request())
        return refuse("Bare CR in head");
    switch (result) {
        case HeadLineReader::Result::end_of_data:
            // head_error_ stays empty here, which tells a stream that ended before any head from a
            // refused head.
            return false;
        case HeadLineReader::Result::too_large:
        case HeadLineReader::Result::too_many:
            return refuse("Head too large");
        case HeadLineReader::Result::too_long:
            // An over-long response line without "HTTP/" is the start of an HTTP/0.9 body.
            if (is_request() || contains(line, "HTTP/")) return refuse("Head line too long");
            break;
        case HeadLineReader::Result::line:
            break;
    }

    // Without "HTTP/" there is no head: every byte of the line is returned, its line end included,
    // and no header lines are read. The first-line parser gets an empty text, and success depends
    // on the stream's error state alone.
    if (!contains(line, "HTTP/")) {
        give_back(stream, line + lines.terminator());
        parse_first_line(std::string_view());
        return stream.last_error() == 0;
    }
    if (!is_head_text(line)) return refuse("NUL byte in head");
    if (ends_with_bare_cr(lines)) return refuse("Bare CR in head");
    if (!parse_first_line(line))
        return refuse(is_request() ? "Malformed request line" : "Malformed status line");
    if (!read_header_lines(lines)) return false;
    // read_header_lines takes the end of data as the end of the head, so a read that failed has to
    // be told apart here.
    if (stream.last_error() != 0) return false;
    return check_framing();
}

// Strict for requests and lenient for responses: a line without a colon, a blank before the colon
// or a folded line refuses a request, while in a response the line is skipped, trimmed or joined
// to the header before it. current holds the name that a folded line continues.
bool HttpMessage::read_header_lines(HeadLineReader& lines) {
    std::string line;
    std::string current;
    for (;;) {
        switch (lines.next(line)) {
            case HeadLineReader::Result::end_of_data: return true;
            case HeadLineReader::Result::too_long: return refuse("Head line too long");
            case HeadLineReader::Result::too_large: return refuse("Head too large");
            case HeadLineReader::Result::too_many: return refuse("Too many header lines");
            case HeadLineReader::Result::line: break;
        }
        if (ends_with_bare_cr(lines)) return refuse("Bare CR in head");
        if (line.empty()) return true;
        if (!is_head_text(line)) return refuse("NUL byte in head");
        if (is_blank(line.front())) {
            // A folded line continues the header before it, as a further value.
            if (is_request()) return refuse("Continuation line in a request head");
            // The line passed the checks of a header's text as a whole, and so do its pieces.
            if (!current.empty()) add_checked_header(current, trim(line));
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            if (is_request()) return refuse("Header line without a colon");
            continue;
        }
        std::string name = line.substr(0, colon);
        if (!name.empty() && is_blank(name.back())) {
            if (is_request()) return refuse("White space before the colon of a header name");
            while (!name.empty() && is_blank(name.back())) name.pop_back();
        }
        if (is_request() && !is_token(name)) return refuse("Invalid header name");
        // A name before the colon of a line that begins with no blank holds neither a colon
        // nor a blank at its ends: only an empty one is no header name.
        if (name.empty()) continue;
        add_checked_header(name, trim(std::string_view(line).substr(colon + 1)));
        current = name;
    }
}

// Every Content-Length element, over all lines and commas, must be a valid number and equal the
// others. "5, 5" is reduced to a single "5", "5, 6" is refused as conflicting, and "5," is refused
// because its last element is empty.
bool HttpMessage::check_framing() {
    const HeaderField* field = find_header("Content-Length");
    if (!field) return true;
    std::optional<std::int64_t> length;
    bool repeated = field->count() > 1;
    for (const std::string& value : field->values()) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = value.find(',', start);
            const auto element = parse_length(trim(std::string_view(value).substr(
                start, comma == std::string::npos ? std::string::npos : comma - start)));
            if (!element) return refuse("Invalid Content-Length");
            if (length && *length != *element) return refuse("Conflicting Content-Length values");
            length = element;
            if (comma == std::string::npos) break;
            repeated = true;
            start = comma + 1;
        }
    }
    // Done after the loops, since set_header changes the very values they walk over. length is set
    // by then, as a stored field has at least one value.
    if (repeated) set_header("Content-Length", std::to_string(*length));
    return true;
}

bool HttpMessage::write_headers(Stream& stream) const {
    std::string head = first_line();
    if (!is_head_text(head)) return false;
    // The 4 covers the line end after the first line and the empty line that closes the head; for
    // each value below, it covers ": " and the line end.
    std::size_t size = head.size() + 4;
    for (const auto& field : order_)
        for (const std::string& value : field->values_) size += field->name_.size() + value.size() + 4;
    head.reserve(size);
    head += "\r\n";
    // Every name and value passed the checks of add_header or set_header as it came in.
    for (const auto& field : order_) {
        for (const std::string& value : field->values_) {
            head += field->name_;
            head += ": ";
            head += value;
            head += "\r\n";
        }
    }
    head += "\r\n";
    return stream.write_string(head);
}

std::unique_ptr<BodyWriter> HttpMessage::body_writer(Stream& connection) const {
    if (header_starts_with("Transfer-Encoding", "Chunked"))
        return std::make_unique<ChunkedWriter>(connection);
    return std::make_unique<BodyWriter>(connection);
}

// Builds the reader from the connection outwards: first the framing is removed, then the content
// coding, and buffering comes last. Chunked framing takes precedence, and length is then not used.
std::unique_ptr<Stream> HttpMessage::stack_body_reader(Stream& connection,
                                                       std::int64_t length) const {
    std::unique_ptr<Stream> transfer;
    if (header_starts_with("Transfer-Encoding", "Chunked")) {
        transfer = std::make_unique<ChunkedReader>(connection);
    } else if (!held_.empty()) {
        transfer = std::make_unique<LengthLimitedReader>(
            std::make_unique<ReplayReader>(held_, connection), length);
    } else {
        transfer = std::make_unique<LengthLimitedReader>(connection, length);
    }
    auto decoded = decode_content(std::move(transfer), header("Content-Encoding"));
    // The buffer on top lets callers unget a byte, which the inflating layer itself refuses.
    return std::make_unique<BufferedStream>(std::move(decoded), BufferedStream::kDefaultCapacity);
}

}  // namespace kelp

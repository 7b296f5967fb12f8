// FTP replies over arbitrary bytes, as a server would send them on the control
// connection: every reply read is a line of at most the limit with a code in range,
// and the PASV reader takes any reply text without reading past it.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/ftp/ftp_client.h"
#include "engine/ftp/line_protocol_client.h"
#include "foundation/streams/memory_stream.h"

namespace {

// A client whose control connection is the fuzz input.
class ReplayClient : public kelp::LineProtocolClient {
public:
    explicit ReplayClient(std::string bytes) : LineProtocolClient("FTP"), bytes_(std::move(bytes)) {}
    std::unique_ptr<kelp::Stream> open_socket(const kelp::HostPort& address, kelp::HostPort& peer) override {
        peer = address;
        return std::make_unique<kelp::MemoryStream>(bytes_);
    }

private:
    std::string bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ReplayClient client(std::string(reinterpret_cast<const char*>(data), size));
    if (!client.connect(kelp::HostPort("127.0.0.1", 21))) std::abort();
    for (int replies = 0; replies < 10000 && client.connected(); ++replies) {
        const bool final_only = replies % 2 == 0;
        if (!client.read_reply(final_only)) {
            if (client.error_text().rfind("Server 127.0.0.1:21 did not respond", 0) == 0) break;
            continue;
        }
        if (client.code() < 100 || client.code() > 999) std::abort();
        if (final_only && client.code() < 200) std::abort();
        if (client.last_line().size() > kelp::LineProtocolClient::kMaxReplyLine) std::abort();
        kelp::HostPort address;
        const bool named = kelp::parse_pasv_address(client.reply_text(), address);
        if (named && (address.port < 0 || address.port > 65535)) std::abort();
    }
    return 0;
}

#include "engine/upstream/proxy_state_file.h"

#include "foundation/files/file_replacement.h"
#include "foundation/files/file_stream.h"
#include "foundation/streams/buffered_stream.h"
#include "foundation/text/numbers.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

constexpr std::size_t kStateFileBuffer = 4096;

}  // namespace

std::vector<ProxyRankRecord> read_proxy_state(Stream& in) {
    std::vector<ProxyRankRecord> records;
    ProxyRankRecord record;
    std::string line;
    std::string key;
    std::string value;
    while (in.read_line(line)) {
        const std::string trimmed = trim(line);
        if (trimmed.empty()) {
            if (record.address.host.empty()) continue;
            records.push_back(record);
            record = ProxyRankRecord();
            continue;
        }
        if (!split_key_value(trimmed, key, value)) continue;
        if (key == "address")
            record.address = HostPort(value);
        else if (key == "rank")
            record.rank = parse_int(value, 0);
    }
    return records;
}

bool read_proxy_state_file(const std::string& path, std::vector<ProxyRankRecord>& records) {
    records.clear();
    FileStream file(path, kModeRead);
    if (!file.is_open()) return false;
    BufferedStream in(file, kStateFileBuffer);
    records = read_proxy_state(in);
    return true;
}

bool write_proxy_state(Stream& out, const std::vector<ProxyEntry>& entries) {
    for (const ProxyEntry& entry : entries) {
        if (!out.write_line("address = " + entry.address.to_string()) ||
            !out.write_line("rank = " + format_int(entry.rank)) || !out.write_line(""))
            return false;
    }
    return true;
}

bool write_proxy_state_file(const std::string& path, const std::vector<ProxyEntry>& entries) {
    FileReplacement file(path);
    if (!file.is_open()) return false;
    bool written = false;
    {
        BufferedStream out(file.stream(), kStateFileBuffer);
        written = write_proxy_state(out, entries) && out.flush();
    }
    return written && file.commit();
}

}  // namespace kelp

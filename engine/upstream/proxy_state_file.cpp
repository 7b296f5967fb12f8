/*
 * Converts proxy ranks between a table of proxy entries and a small settings text. Reading feeds
 * each line to StateReader, whose two handlers gather one record at a time. Writing sends the
 * entries through a buffer into a replacement file that takes effect only on commit.
 */
#include "engine/upstream/proxy_state_file.h"

#include "foundation/files/file_replacement.h"
#include "foundation/files/settings_lines.h"
#include "foundation/streams/buffered_stream.h"
#include "foundation/text/numbers.h"

namespace kelp {

namespace {

constexpr std::size_t kStateFileBuffer = 4096;

// Collects the records that an empty line ends; a record without an address goes on
// with what it read so far.
struct StateReader {
    std::vector<ProxyRankRecord> records;
    ProxyRankRecord record;
    // Both handlers hold this reader's own address, so it must stay where it was built while lines
    // are read; only its records are moved out.
    SettingHandler on_setting = [this](const std::string& key, const std::string& value) {
        if (key == "address")
            record.address = HostPort(value);
        else if (key == "rank")
            record.rank = parse_int(value, 0);
    };
    RecordEndHandler on_end = [this] {
        if (record.address.host.empty()) return;
        records.push_back(record);
        // Starting anew brings the initial rank back, so a record without a rank line does not
        // inherit the one before it.
        record = ProxyRankRecord();
    };
};

}  // namespace

std::vector<ProxyRankRecord> read_proxy_state(Stream& in) {
    StateReader reader;
    read_settings_lines(in, reader.on_setting, reader.on_end);
    return std::move(reader.records);
}

bool read_proxy_state_file(const std::string& path, std::vector<ProxyRankRecord>& records) {
    StateReader reader;
    const bool opened = read_settings_file(path, reader.on_setting, reader.on_end);
    records = std::move(reader.records);
    return opened;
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
        // The flush is explicit because its failure must stop the commit; the block then ends the
        // buffer before the file is committed.
        written = write_proxy_state(out, entries) && out.flush();
    }
    return written && file.commit();
}

}  // namespace kelp

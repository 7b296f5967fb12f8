// The file "state" in the data directory: whether the last run ended normally, and whether
// the filtering configuration changed since it ran (the persisted block list and category
// cache were decided under the old one and are then reset).
#pragma once

#include <cstdint>
#include <string>

namespace kelp {

inline constexpr std::string_view kStateFileName = "state";

// The sum of the filtering switch (1 or 0) and the checksums of the filter list, the
// category file and the whitelist as last loaded, as 32-bit integers, top bit cleared.
std::uint32_t configuration_checksum(bool filtering, std::uint32_t filters, std::uint32_t categories,
                                     std::uint32_t whitelist);

class StateFile {
public:
    explicit StateFile(const std::string& data_dir);

    const std::string& path() const { return path_; }

    // At the start of a cycle: reports a previous run that left its process id behind
    // ("Previous run terminated abnormally"), writes this run's id and start time, and
    // stores the checksum. True when the checksum differs from the stored one ("Filters
    // configuration changed"): the caller resets the caches.
    bool load(std::uint32_t checksum);
    // At the end of a cycle: an empty process id, the stop time and the checksum, in place
    // of the file. False when it could not be written.
    bool save(std::uint32_t checksum);

private:
    std::string path_;
};

}  // namespace kelp

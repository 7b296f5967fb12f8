/*
 * Keeps a small key-value file through which one run leaves word for the next. load puts a process
 * id into it and save replaces the file with one whose id is empty, so an id found by load means
 * that no save followed the load before it. The checksum travels the same way and tells the caller
 * whether the configuration is still the one last stored.
 */
#include "engine/server/state_file.h"

#include "foundation/files/files.h"
#include "foundation/files/key_value_file.h"
#include "foundation/files/paths.h"
#include "foundation/log/log.h"
#include "foundation/time/date_text.h"
#include "foundation/time/date_time.h"

namespace kelp {

namespace {

constexpr const char* kPid = "pid";
constexpr const char* kStarted = "started";
constexpr const char* kStopped = "stopped";
constexpr const char* kChecksum = "filters_checksum";
// Nothing here sets this key; load drops it from a file that still has it.
constexpr const char* kRunning = "running";

std::string now_text() {
    DateTime now;
    now.now();
    return format_date_time(now);
}

}  // namespace

std::uint32_t configuration_checksum(bool filtering, std::uint32_t filters, std::uint32_t categories,
                                     std::uint32_t whitelist) {
    // Unsigned addition wraps without error: true, 0xFFFFFFFF, 1 and 2 give 3. Clearing the top
    // bit keeps the result non-negative even in a 32-bit long, the type it is stored through.
    const std::uint32_t sum = (filtering ? 1u : 0u) + filters + categories + whitelist;
    return sum & 0x7FFFFFFFu;
}

StateFile::StateFile(const std::string& data_dir) : path_(join_path(data_dir, kStateFileName)) {}

bool StateFile::load(std::uint32_t checksum) {
    log_debug("Loading state");
    KeyValueFile state;
    // The result is not needed: without a file the id reads as empty and the checksum as 0, so a
    // first run reports no abnormal end, but does report a change unless its own checksum is 0.
    state.load_file(path_);
    if (!state.get(kPid, "").empty()) log_error("Previous run terminated abnormally");
    state.set(kPid, current_process_id_text());
    state.set(kStarted, now_text());
    state.remove(kStopped);
    state.remove(kRunning);
    const bool changed = static_cast<std::uint32_t>(state.get_int(kChecksum, 0)) != checksum;
    if (changed) {
        log_proxy().log(kLogInfo, "Filters configuration changed");
        state.set_int(kChecksum, static_cast<long>(checksum));
    }
    if (!state.save_file(path_)) log_error("Error writing to " + path_);
    return changed;
}

bool StateFile::save(std::uint32_t checksum) {
    log_debug("Saving state");
    // Built from nothing instead of from the file on disk, so the start time written by load does
    // not survive a normal end.
    KeyValueFile state;
    state.set(kPid, "");
    state.set(kStopped, now_text());
    state.set_int(kChecksum, static_cast<long>(checksum));
    if (state.save_file(path_)) return true;
    log_error("Error writing to " + path_);
    return false;
}

}  // namespace kelp

/*
 * Points the process-wide log at a new FileLog, whose level is set before the switch so the first
 * line already meets it.
 */
#include "engine/server/file_log_opener.h"

#include <cstdint>

#include "foundation/log/file_log.h"
#include "foundation/log/log.h"

namespace kelp {

void open_process_file_log(const std::string& path, std::size_t max_size) {
    auto* log = new FileLog(path, static_cast<std::int64_t>(max_size));
    log->set_level(kLogDebug);
    log_proxy().set_target(log);
}

}  // namespace kelp

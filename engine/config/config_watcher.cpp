/*
 * Runs the watcher's tick and the two halves of it that belong to Configuration. Saving comes
 * first and records the stamps of the written files, so that the comparison after it does not take
 * the program's own writes for outside changes.
 */
#include "engine/config/config_watcher.h"

#include "engine/config/configuration.h"
#include "engine/server/server_control.h"
#include "foundation/log/log.h"
#include "foundation/platform/timer_service.h"

namespace kelp {

void ConfigWatcher::run() {
    if (done_) return;
    configuration_.save_changes();
    elapsed_ms_ += static_cast<int>(kPeriodMs);
    if (elapsed_ms_ < check_interval_ms_) return;
    elapsed_ms_ = 0;
    if (configuration_.check_files()) {
        done_ = true;
        return;
    }
    // Checks grow rarer in steps of whole ticks. The first comes after 1000 ms; the interval is
    // then 1001, which 1000 does not reach, so the next comes after 1500 ms.
    if (check_interval_ms_ < kLongestCheckIntervalMs) ++check_interval_ms_;
}

void Configuration::save_changes() {
    ServerControl* server = server_control_;
    if (!server) return;
    // A switches file that could not be written is tried again at every tick.
    if (server->toggles_changed() || toggles_unsaved_) toggles_unsaved_ = !save_toggles();
    if (server->save_filters()) record_file_time(WatchedFile::filters);
    if (server->save_whitelist()) record_file_time(WatchedFile::whitelist);
}

bool Configuration::check_files() {
    for (std::size_t i = 0; i < kWatchedFileCount; ++i) {
        const auto file = static_cast<WatchedFile>(i);
        if (file_stamp(watched_path(file)) == recorded_stamp(file)) continue;
        log_proxy().log(kLogInfo, "File " + watched_path(file) + " modified by external program");
        // All stamps are renewed, not just this file's, so that one reload covers several changed
        // files and a reload that is declined is not asked for again at the next check.
        record_file_times();
        return server_control_ && server_control_->reload();
    }
    return false;
}

void Configuration::start_watcher() {
    record_file_times();
    stop_watcher();
    watcher_ = TimerService::instance().schedule(new ConfigWatcher(*this), ConfigWatcher::kPeriodMs, true);
}

void Configuration::stop_watcher() {
    if (!watcher_) return;
    TimerService::instance().cancel(watcher_);
    watcher_ = nullptr;
}

}  // namespace kelp

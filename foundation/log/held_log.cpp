/*
 * Gathers log calls in memory under one lock, each marked as raw text or finished line, so that
 * replay can send texts through the other log's level check and formatting and finished lines
 * straight to its write.
 */
#include "foundation/log/held_log.h"

namespace kelp {

HeldLog::HeldLog() { set_level(kLogDebug); }

void HeldLog::keep(Entry entry) {
    std::lock_guard<std::mutex> hold(lock_);
    try {
        if (entries_.size() < kMaxLines) entries_.push_back(std::move(entry));
    } catch (...) {
        // Nothing a log call does may end the calling operation.
    }
}

void HeldLog::log(int level, const std::string& text) { keep(Entry{level, text, false}); }

void HeldLog::write(const std::string& line) { keep(Entry{kLogInfo, line, true}); }

void HeldLog::replay(Log& log) {
    std::vector<Entry> entries;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Taken out under the lock but written after it is released, so a slow target does not
        // hold up callers that log here meanwhile.
        entries.swap(entries_);
    }
    for (const Entry& entry : entries) {
        if (entry.finished)
            log.write(entry.text);
        else
            log.log(entry.level, entry.text);
    }
}

}  // namespace kelp

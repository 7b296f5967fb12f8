// A block list for tests of filters and filtering stages, put in place of the process-wide
// one for its life: it keeps every record added, with the URL and the user, and finds a
// record for the same user, host, port and path, or for a path under a directory record.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "filtering/blocks/block_list.h"

namespace kelp::test {

class RecordingBlockList : public BlockList {
public:
    struct Entry {
        std::string url;
        std::string user;
        BlockRecord record;
    };

    RecordingBlockList() { set_dynamic_block_list(this); }
    ~RecordingBlockList() override { set_dynamic_block_list(nullptr); }
    RecordingBlockList(const RecordingBlockList&) = delete;
    RecordingBlockList& operator=(const RecordingBlockList&) = delete;

    void add(const Url& url, std::string_view user, const BlockRecord& record) override {
        std::lock_guard<std::mutex> hold(lock_);
        entries_.push_back({key_of(url), std::string(user), record});
    }
    bool lookup(const Url& url, std::string_view user, BlockRecord& out) override {
        std::lock_guard<std::mutex> hold(lock_);
        const std::string key = key_of(url);
        for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
            if (entry->user != user) continue;
            const bool found = entry->record.exact_path
                                   ? entry->url == key
                                   : key.starts_with(entry->url.substr(0, entry->url.rfind('/') + 1));
            if (found) {
                out = entry->record;
                return true;
            }
        }
        return false;
    }
    bool remove_filter(std::string_view filter_name) override {
        std::lock_guard<std::mutex> hold(lock_);
        const auto before = entries_.size();
        std::erase_if(entries_, [&](const Entry& entry) { return entry.record.filter_name == filter_name; });
        removals_.emplace_back(filter_name);
        return entries_.size() != before;
    }
    void clear() override {
        std::lock_guard<std::mutex> hold(lock_);
        entries_.clear();
    }

    std::vector<Entry> entries() const {
        std::lock_guard<std::mutex> hold(lock_);
        return entries_;
    }
    // The names remove_filter was called with.
    std::vector<std::string> removals() const {
        std::lock_guard<std::mutex> hold(lock_);
        return removals_;
    }

private:
    // Host, port and path, without the query.
    static std::string key_of(const Url& url) {
        return url.host() + ":" + std::to_string(url.port()) + url.path();
    }

    mutable std::mutex lock_;
    std::vector<Entry> entries_;
    std::vector<std::string> removals_;
};

}  // namespace kelp::test

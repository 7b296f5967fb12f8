/*
 * Keeps recent blocks in a two-level table, host key to entry and path key to record, and mirrors
 * it to a file. add and load_locked both file through store_locked, which enforces the record
 * limit; lookup only reads the table. tick advances current_time_ and, once a change has waited
 * long enough, purges and saves. lock_ guards the table and the counters, while file_lock_, taken
 * before it, orders save against clear. Methods ending in _locked expect the caller to hold lock_.
 */
#include "filtering/blocks/dynamic_block_list.h"

#include "filtering/blocks/block_keys.h"
#include "foundation/files/file_replacement.h"
#include "foundation/files/file_stream.h"
#include "foundation/files/files.h"
#include "foundation/files/settings_lines.h"
#include "foundation/log/log.h"
#include "foundation/streams/buffered_stream.h"
#include "foundation/text/strings.h"
#include "foundation/time/date_text.h"

namespace kelp {

namespace {

// A directory record is filed under a key that ends in '/', so the key tells the two kinds
// apart, except for a record of one path that itself ends in '/' ("http://host/"): the file
// marks that one with this line, which readers that do not know it skip.
constexpr std::string_view kExactKey = "exact";

bool is_directory_key(std::string_view path_key) { return !path_key.empty() && path_key.back() == '/'; }

// A text that may go into the file: one with a byte below 0x20 could end its line early
// and plant lines of its own.
bool is_writable(std::string_view text) {
    // The cast keeps bytes from 0x80 up, which are negative where char is signed, from counting as
    // control bytes.
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

bool is_before(const DateTime& time, const DateTime& limit) { return compare_date_times(time, limit) < 0; }

DateTime seconds_before(const DateTime& time, long long seconds) {
    DateTime moved = time;
    moved.add_seconds(-seconds);
    return moved;
}

}  // namespace

DynamicBlockList::DynamicBlockList(TimerService* timer) : timer_(timer) { update_time(); }

DynamicBlockList::~DynamicBlockList() {
    close();
    if (&dynamic_block_list() == this) set_dynamic_block_list(nullptr);
}

DynamicBlockList& DynamicBlockList::instance() {
    static DynamicBlockList list;
    static const bool installed = (set_dynamic_block_list(&list), true);
    (void)installed;
    return list;
}

TimerService& DynamicBlockList::timer() { return timer_ ? *timer_ : TimerService::instance(); }

// The timer runs the tick with its own lock held and the tick takes the list's lock, so the
// list schedules and cancels its task only while it holds none of its own.
void DynamicBlockList::open(const std::string& path) {
    // Comes before the new path is set, so unsaved changes go to the old file. Loading then
    // empties the table, so records added before open do not carry over.
    close();
    if (path.empty()) return;
    {
        ScopedLock hold(lock_);
        path_ = path;
        last_path_ = path;
        load_locked();
    }
    timer().schedule_into(task_, lock_, new BlockListTickTask(*this), kTickPeriodMs);
}

void DynamicBlockList::close() {
    Thread* task = nullptr;
    {
        ScopedLock hold(lock_);
        task = std::exchange(task_, nullptr);
    }
    if (task) timer().cancel(task);
    // Must run before path_ is cleared, as save writes nothing without a path. When the list was
    // never opened, save returns false and the changed flag stays set.
    if (is_modified()) save();
    ScopedLock hold(lock_);
    path_.clear();
}

void DynamicBlockList::add(const Url& url, std::string_view user, const BlockRecord& record) {
    std::string path_key = block_path_key(url);
    // The key is already cut at '&' and lower-cased, so "/Ads/Top.gif&x=1" becomes "/ads/top.gif"
    // and then, for a directory record, "/ads/".
    if (!record.exact_path) path_key = url_directory_of(path_key);
    const std::string host_part = block_host_part(url);
    ScopedLock hold(lock_);
    BlockRecord stamped = record;
    stamped.time = current_time_;
    if (!store_locked(user, host_part, path_key, stamped)) return;
    // Only the first change after a save restarts the count. Were each add to reset it, a steady
    // flow of blocks could put off the save for good.
    if (!modified_) {
        ticks_ = 0;
        modified_ = true;
    }
}

bool DynamicBlockList::store_locked(std::string_view user, std::string_view host_part,
                                    std::string_view path_key, const BlockRecord& record) {
    std::string host_key(user);
    host_key += ';';
    host_key += host_part;
    auto entry = table_.find(host_key);
    // Replacing a record under an existing key does not raise the count, so it is allowed even
    // when the list is full.
    const bool is_new =
        entry == table_.end() || entry->second.paths.find(path_key) == entry->second.paths.end();
    if (is_new && record_count_ >= kMaxRecords) {
        // Full: a purge may make room, once per step of the list's time.
        if (full_purge_time_ == current_time_) return false;
        // current_time_ moves with the tick, so a full list under many adds scans the table for
        // room once per time step instead of on each add.
        full_purge_time_ = current_time_;
        purge_locked();
        if (record_count_ >= kMaxRecords) return false;
        // The purge may have erased this very host entry, which would leave the old iterator
        // dangling.
        entry = table_.find(host_key);
    }
    if (entry == table_.end()) {
        HostEntry made;
        made.user = user;
        made.host_part = host_part;
        entry = table_.emplace(std::move(host_key), std::move(made)).first;
    }
    const bool inserted = entry->second.paths.insert_or_assign(std::string(path_key), record).second;
    if (inserted) ++record_count_;
    return true;
}

bool DynamicBlockList::lookup(const Url& url, std::string_view user, BlockRecord& out) {
    const std::string host_key = block_host_key(url, user);
    const std::string path_key = block_path_key(url);
    ScopedLock hold(lock_);
    const auto entry = table_.find(host_key);
    if (entry == table_.end()) return false;
    const auto& paths = entry->second.paths;
    const auto exact = paths.find(path_key);
    // This also matches a directory record when the request is for the directory itself, as both
    // are filed under a key such as "/ads/".
    if (exact != paths.end()) {
        out = exact->second;
        return true;
    }
    // The directories above the path, shortest first.
    const std::string_view key(path_key);
    // For "/a/b/c.gif" the keys tried are "/", "/a/" and "/a/b/". A slash at the very end is left
    // out because the full key was looked up above.
    for (std::size_t slash = key.find('/'); slash != std::string_view::npos && slash + 1 < key.size();
         slash = key.find('/', slash + 1)) {
        const auto found = paths.find(key.substr(0, slash + 1));
        if (found != paths.end() && !found->second.exact_path) {
            out = found->second;
            return true;
        }
    }
    return false;
}

std::size_t DynamicBlockList::erase_records_locked(const std::function<bool(const BlockRecord&)>& drop) {
    std::size_t gone = 0;
    for (auto entry = table_.begin(); entry != table_.end();) {
        gone += std::erase_if(entry->second.paths, [&](const auto& item) { return drop(item.second); });
        // Host entries left without paths go too, since purge_locked takes table_.size() as the
        // number of hosts. erase returns the next entry, so the loop stays valid.
        entry = entry->second.paths.empty() ? table_.erase(entry) : std::next(entry);
    }
    record_count_ -= gone;
    return gone;
}

bool DynamicBlockList::remove_filter(std::string_view filter_name) {
    ScopedLock hold(lock_);
    const bool removed = erase_records_locked([&](const BlockRecord& record) {
                             return record.filter_name == filter_name;
                         }) > 0;
    if (removed) modified_ = true;
    return removed;
}

void DynamicBlockList::clear() {
    // Waits for a save in progress to finish, so that its commit cannot bring the file back after
    // the delete.
    std::lock_guard<std::mutex> file_hold(file_lock_);
    std::string target;
    {
        ScopedLock hold(lock_);
        table_.clear();
        record_count_ = 0;
        target = path_.empty() ? last_path_ : path_;
    }
    if (!target.empty()) delete_file(target);
}

void DynamicBlockList::tick() {
    DateTime now;
    now.now();
    bool due = false;
    {
        ScopedLock hold(lock_);
        current_time_ = now;
        ++ticks_;
        // With ticks of 1.1 seconds the first save comes about 5.5 seconds after a change, the
        // next waits 6 ticks, and at 1200 ticks the wait is 22 minutes.
        if (modified_ && ticks_ >= save_threshold_) {
            if (save_threshold_ < kLastSaveTicks) ++save_threshold_;
            purge_locked();
            due = true;
        }
    }
    // Called after lock_ is released, since save takes file_lock_ first, and taking the two in
    // opposite orders could deadlock with clear or another save.
    if (due) save();
}

bool DynamicBlockList::purge() {
    ScopedLock hold(lock_);
    return purge_locked();
}

bool DynamicBlockList::purge_locked() {
    ticks_ = 0;
    long long age = kMaxAgeSeconds;
    std::size_t gone = 0;
    // Each round halves the limit: 604800, 302400, and so on to 73 and 36 seconds. The next value,
    // 18, is not above 30, so the loop stops after 15 rounds even if the list is still crowded.
    for (;;) {
        const DateTime limit = seconds_before(current_time_, age);
        gone +=
            erase_records_locked([&](const BlockRecord& record) { return is_before(record.time, limit); });
        age /= 2;
        const bool crowded = table_.size() > kCrowdedHosts || record_count_ > kCrowdedRecords;
        if (!crowded || age <= kShortestAgeSeconds) break;
    }
    if (gone > 0) modified_ = true;
    return modified_;
}

void DynamicBlockList::update_time() {
    DateTime now;
    now.now();
    update_time(now);
}

void DynamicBlockList::update_time(const DateTime& now) {
    ScopedLock hold(lock_);
    update_time_locked(now);
}

void DynamicBlockList::update_time_locked(const DateTime& now) {
    current_time_ = now;
    cutoff_ = seconds_before(now, kMaxAgeSeconds);
}

bool DynamicBlockList::save() {
    std::lock_guard<std::mutex> file_hold(file_lock_);
    DateTime now;
    now.now();
    std::string target;
    std::unique_ptr<FileReplacement> file;
    bool written = true;
    {
        ScopedLock hold(lock_);
        update_time_locked(now);
        if (path_.empty()) return false;
        target = path_;
        erase_records_locked([&](const BlockRecord& record) { return is_before(record.time, cutoff_); });
        // Written under the lock into the fresh file; it goes to disk and into place after.
        file = std::make_unique<FileReplacement>(target);
        if (file->is_open()) {
            BufferedStream out(file->stream());
            for (const auto& [key, entry] : table_) {
                for (const auto& [path_key, record] : entry.paths) {
                    if (!is_writable(entry.user) || !is_writable(entry.host_part) || !is_writable(path_key) ||
                        !is_writable(record.filter_name) || !is_writable(record.action.url()))
                        continue;
                    std::string lines = "user = " + entry.user + "\r\nurl = " + entry.host_part + path_key +
                                        "\r\ntime = " + format_date_time(record.time) +
                                        "\r\nfilter = " + record.filter_name +
                                        "\r\naction = " + record.action.to_text() + "\r\n";
                    if (record.exact_path && is_directory_key(path_key))
                        lines += std::string(kExactKey) + " = true\r\n";
                    lines += "\r\n";
                    if (out.write(lines.data(), lines.size()) != lines.size()) {
                        written = false;
                        break;
                    }
                }
                if (!written) break;
            }
            written = out.flush() && written;
        } else {
            written = false;
        }
        // Cleared under the same hold that wrote the table: an add that arrives during the commit
        // sets it again and starts a new wait. If the commit fails, it is set again below.
        modified_ = false;
        ticks_ = 0;
    }
    if (written && file->commit()) return true;
    file->abandon();
    {
        ScopedLock hold(lock_);
        modified_ = true;
    }
    log_error("Error saving dynamic block list to " + target);
    return false;
}

bool DynamicBlockList::load() {
    ScopedLock hold(lock_);
    return load_locked();
}

bool DynamicBlockList::load_locked() {
    DateTime now;
    now.now();
    update_time_locked(now);
    table_.clear();
    record_count_ = 0;
    modified_ = false;
    ticks_ = 0;
    FileStream file(path_, kModeRead);
    if (!file.is_open()) return true;
    BufferedStream in(file);
    BlockRecord record;
    // A first block without a time line keeps this value and fails the strict comparison in
    // on_end, so it is dropped. Later ones start from the zero time of clear() and fail as well.
    record.time = cutoff_;
    std::string user;
    std::string host;
    std::string path;
    bool exact = false;
    bool full = false;  // the table took no more: the rest of the file is passed over
    const auto on_setting = [&](const std::string& key, const std::string& value) {
        if (key == "url") {
            const std::size_t slash = value.find('/');
            // "host:8080/a/b" splits into "host:8080" and "/a/b", the two parts that store_locked
            // takes. Without a slash the path stays empty and on_end skips the record.
            host = to_lower(std::string_view(value).substr(0, slash));
            path = slash == std::string::npos ? std::string() : value.substr(slash);
        } else if (key == "user") {
            user = value;
        } else if (key == "time") {
            record.time = parse_date_time(value);
        } else if (key == "filter") {
            record.filter_name = value;
        } else if (key == "action") {
            record.action.parse(value);
        } else if (key == kExactKey) {
            exact = parse_bool(value, false);
        }
    };
    const auto on_end = [&] {
        if (!full && !host.empty() && !path.empty() && compare_date_times(record.time, cutoff_) > 0) {
            // "/a/b.gif" is exact by its form; "/a/" stands for a directory unless the block
            // carried the exact line.
            record.exact_path = exact || !is_directory_key(path);
            full = !store_locked(user, host, path, record);
        }
        user.clear();
        host.clear();
        path.clear();
        exact = false;
        record.clear();
    };
    read_settings_lines(in, on_setting, on_end);
    // store_locked can purge while loading and raise modified_, but a list just read starts as
    // unchanged.
    modified_ = false;
    ticks_ = 0;
    if (in.last_error() != 0) {
        log_error("Error loading dynamic block list from " + path_);
        return false;
    }
    return true;
}

std::size_t DynamicBlockList::host_count() {
    ScopedLock hold(lock_);
    return table_.size();
}

std::size_t DynamicBlockList::record_count() {
    ScopedLock hold(lock_);
    return record_count_;
}

bool DynamicBlockList::is_modified() {
    ScopedLock hold(lock_);
    return modified_;
}

unsigned DynamicBlockList::save_threshold() {
    ScopedLock hold(lock_);
    return save_threshold_;
}

std::string DynamicBlockList::path() {
    ScopedLock hold(lock_);
    return path_;
}

}  // namespace kelp

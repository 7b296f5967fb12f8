/*
 * Appends message heads to a file through a buffer, masking logins before the text gets there.
 * write formats its entry without the lock and adds it under the lock; a periodic timer task calls
 * check_idle, which flushes after a quiet spell, and both paths rotate a full file. One lock
 * guards the file, the buffer, the size and the task pointer. A task pointer that is set means the
 * log is open; the atomic flag merely spares a closed log the formatting.
 */
#include "engine/traffic/http_log.h"

#include <utility>

#include "foundation/files/files.h"
#include "foundation/http/header_field.h"
#include "foundation/http/http_message.h"
#include "foundation/log/log.h"
#include "foundation/log/log_rotation.h"
#include "foundation/security/credential_masking.h"
#include "foundation/text/strings.h"
#include "foundation/time/date_text.h"
#include "foundation/time/date_time.h"

namespace kelp {

std::string hidden_credentials(std::string_view value) {
    // Trimmed first, or a leading blank would be taken for the end of the scheme. A value without
    // a blank may be the secret itself, so nothing of it is shown.
    const std::string text = trim(value);
    const std::size_t blank = text.find_first_of(" \t");
    if (blank == std::string::npos) return "[hidden]";
    return text.substr(0, blank) + " [hidden]";
}

std::string traced_head(const HttpMessage& message) {
    std::string head = without_url_logins(message.first_line());
    // Text with a line break could pass for further lines or entries of the log. One such name or
    // value discards the whole head, and write then records the title line alone.
    if (!is_head_text(head)) return std::string();
    head += "\r\n";
    for (const auto& field : message.fields()) {
        const bool credentials = is_credentials_header(field->name());
        for (const std::string& value : field->values()) {
            const std::string shown = credentials ? hidden_credentials(value) : without_url_logins(value);
            if (!is_head_text(field->name()) || !is_head_text(shown)) return std::string();
            head += field->name();
            head += ": ";
            head += shown;
            head += "\r\n";
        }
    }
    head += "\r\n";
    return head;
}

HttpLog::HttpLog(std::int64_t max_size, TimerService* timer) : max_size_(max_size), timer_(timer) {}

HttpLog::~HttpLog() { close(); }

// The timer runs the idle check with its own lock held and the check takes the log's
// lock, so the log schedules and cancels only while it holds none of its own.
void HttpLog::open(const std::string& path) {
    close();
    {
        ScopedLock hold(lock_);
        path_ = path;
        if (!open_file()) {
            log_error("Failed to create file " + path + ": " + file_.error_message());
            return;
        }
    }
    TimerService& timer = timer_ ? *timer_ : TimerService::instance();
    // task_ is still null here, so a check that fires before it is set finds no task in
    // flush_if_dirty and does nothing.
    Thread* made = timer.schedule(new HttpLogTask(*this), kCheckPeriodMs, true);
    ScopedLock hold(lock_);
    if (!made) {  // the timer service has shut down
        close_file();
        return;
    }
    task_ = made;
    idle_.start();
    open_.store(true, std::memory_order_release);
}

void HttpLog::close() {
    Thread* task = nullptr;
    {
        ScopedLock hold(lock_);
        // Taking the pointer under the lock lets only one of two concurrent calls cancel the task,
        // and turns writers away before the file is closed below.
        task = std::exchange(task_, nullptr);
        open_.store(false, std::memory_order_release);
    }
    if (task) (timer_ ? *timer_ : TimerService::instance()).cancel(task);
    ScopedLock hold(lock_);
    close_file();
}

bool HttpLog::is_open() {
    ScopedLock hold(lock_);
    return task_ != nullptr;
}

void HttpLog::write(std::string_view title, const HttpMessage& message) {
    if (!open_.load(std::memory_order_acquire)) return;
    DateTime now;
    now.now();
    std::string entry(title);
    entry += ", thread " + current_thread_id_text() + ", time " + format_date_time(now) + "\r\n\r\n";
    const std::string head = traced_head(message);
    if (!head.empty()) entry += head + "\r\n";
    ScopedLock hold(lock_);
    // Asked again under the lock, since close may have run while the entry was being formatted.
    if (!task_) return;
    buffer_.write_string(entry);
    size_ += static_cast<std::int64_t>(entry.size());
    dirty_ = true;
    idle_.start();
    if (size_ >= max_size_) rotate_if_full();
}

void HttpLog::check_idle() {
    ScopedLock hold(lock_);
    if (idle_.elapsed_ms() > kIdleFlushMs) flush_if_dirty();
}

bool HttpLog::open_file() {
    // Comes before the open, which might otherwise create the file with ordinary access rights.
    create_private_file(path_);
    if (!file_.open(path_, kModeAppend)) return false;
    // What the file already holds counts: one of 1,000,000 bytes is full after 48,576 more at the
    // default maximum.
    size_ = file_.size();
    dirty_ = false;
    return true;
}

void HttpLog::close_file() {
    if (!file_.is_open()) return;
    buffer_.flush();
    file_.close();
    dirty_ = false;
}

void HttpLog::flush_if_dirty() {
    if (!task_ || !dirty_) return;
    buffer_.flush();
    dirty_ = false;
    rotate_if_full();
    idle_.start();
}

void HttpLog::rotate_if_full() {
    if (!file_.is_open()) return;
    // Flushed first, so that the size read next includes the buffered entries and the rotated file
    // ends with them.
    buffer_.flush();
    size_ = file_.size();
    if (size_ < max_size_) return;
    close_file();
    rotate_log_file(path_);
    if (!open_file()) log_error("Failed to open file " + path_ + ": " + file_.error_message());
}

}  // namespace kelp

/*
 * Limits identical error lines with a map from each text to the time its last line was written and
 * the repeats counted since. log and flush_due both decide under the lock which lines are due and
 * pass them to the writer after releasing it. On the process-wide object, the first counted repeat
 * also starts the timer task that calls flush_due.
 */
#include "foundation/log/repeated_errors.h"

#include "foundation/log/log.h"
#include "foundation/platform/timer_service.h"

namespace kelp {

namespace {

constexpr unsigned long kFlushPeriodMs = 1000;

// Holds the errors by reference, so they must outlive the task.
class RepeatedErrorsFlush : public Thread {
public:
    explicit RepeatedErrorsFlush(RepeatedErrors& errors) : errors_(errors) {}
    void run() override { errors_.flush_due(); }

private:
    RepeatedErrors& errors_;
};

}  // namespace

RepeatedErrors::RepeatedErrors(Writer writer, Clock clock)
    : writer_(std::move(writer)), clock_(std::move(clock)) {
    if (!writer_) writer_ = [](const std::string& line) { log_error(line); };
    if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

std::string RepeatedErrors::counted(const std::string& text, unsigned long repeats) {
    return text + " (repeated " + std::to_string(repeats) + " times)";
}

// A text written at 0 s with 3 repeats yields a line with count 3 at 10 s and starts a new
// interval there; if nothing more comes, it is erased at 20 s.
void RepeatedErrors::collect_due(std::chrono::steady_clock::time_point now, std::vector<std::string>& lines) {
    for (auto it = seen_.begin(); it != seen_.end();) {
        Seen& seen = it->second;
        if (now - seen.written < kInterval) {
            ++it;
        } else if (seen.repeats > 0) {
            lines.push_back(counted(it->first, seen.repeats));
            seen.repeats = 0;
            seen.written = now;
            ++it;
        } else {
            it = seen_.erase(it);
        }
    }
}

void RepeatedErrors::log(const std::string& text) {
    std::vector<std::string> lines;
    bool counting = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        const auto now = clock_();
        auto found = seen_.find(text);
        if (found == seen_.end()) {
            // The map is searched for due entries only when full; that makes room if some text
            // went a whole interval without repeats.
            if (seen_.size() >= kMaxTexts) collect_due(now, lines);
            if (seen_.size() < kMaxTexts) seen_.emplace(text, Seen{now, 0});
            lines.push_back(text);
        } else if (now - found->second.written >= kInterval) {
            // The present call counts as well: with 4 repeats held and no flush in between, a call
            // after 12 s writes a count of 5. With none held, the plain text is written.
            const unsigned long repeats = found->second.repeats + 1;
            lines.push_back(repeats > 1 ? counted(text, repeats) : text);
            found->second = Seen{now, 0};
        } else {
            ++found->second.repeats;
            counting = true;
        }
    }
    // Written without the lock, so a slow writer does not block other callers.
    for (const std::string& line : lines) writer_(line);
    // Counts are written on the timer too, once the repeats stop. Scheduled outside the
    // lock: the timer runs its tasks with its own lock held.
    if (counting && !flush_scheduled_.exchange(true) && this == &repeated_errors())
        TimerService::instance().schedule(new RepeatedErrorsFlush(*this), kFlushPeriodMs, true);
}

void RepeatedErrors::flush_due() {
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> hold(lock_);
        collect_due(clock_(), lines);
    }
    for (const std::string& line : lines) writer_(line);
}

void RepeatedErrors::forget() {
    std::lock_guard<std::mutex> hold(lock_);
    // Counts that were not written yet are lost.
    seen_.clear();
}

RepeatedErrors& repeated_errors() {
    // Never destroyed: its flush task may run until the timer stops at exit.
    static RepeatedErrors* const errors = new RepeatedErrors;
    return *errors;
}

void log_repeated_error(const std::string& text) { repeated_errors().log(text); }

}  // namespace kelp

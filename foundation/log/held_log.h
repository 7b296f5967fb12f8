// A log target that keeps what is logged to it, to be written to the log that takes its
// place: the lines logged while the main log is being replaced (the configuration that
// says where the log goes is read before the log can be opened).
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/log/log.h"

namespace kelp {

class HeldLog : public Log {
public:
    // Lines beyond this many are dropped, so that memory stays bounded.
    static constexpr std::size_t kMaxLines = 1000;

    // Keeps every level; the log the lines go to applies its own minimum.
    HeldLog();

    // Keeps the level and the text.
    void log(int level, const std::string& text) override;
    // Keeps a finished line, written as it stands.
    void write(const std::string& line) override;

    // Hands every kept line to the log in the order they came, then forgets them.
    void replay(Log& log);

private:
    struct Entry {
        int level;
        std::string text;
        bool finished;  // a line given to write, not to log
    };

    void keep(Entry entry);

    std::mutex lock_;
    std::vector<Entry> entries_;
};

}  // namespace kelp

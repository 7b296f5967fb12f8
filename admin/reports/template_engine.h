// Turns a text template into an output stream line by line. Plain lines may hold variable
// references (a name between two at-signs); lines that begin with two at-signs and a name
// are directives: "loop" starts a block that a derived engine may repeat, "end" closes it,
// "include" is accepted and does nothing. The base engine knows the date and time of the
// run and repeats no block; the traffic reports derive from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/streams/stream.h"
#include "foundation/time/date_time.h"

namespace kelp {

struct LoopFrame {
    std::string argument;
    // The input position just after the loop directive's line.
    std::int64_t position = 0;
    // Whether lines were skipped when the loop line was read.
    bool saved_skip = false;
};

class TemplateEngine {
public:
    TemplateEngine() = default;
    virtual ~TemplateEngine();
    TemplateEngine(const TemplateEngine&) = delete;
    TemplateEngine& operator=(const TemplateEngine&) = delete;

    // Processes the whole input, which must tell and seek from its start; always true.
    // The caller asks the output about write errors (flush) afterwards.
    bool run(Stream& input, Stream& output);

    // A directive line: name lower-cased, argument the first word after it.
    static bool parse_directive(std::string_view line, std::string& name, std::string& argument);
    // The next reference at or after position: position becomes the index of its opening
    // at-sign, length that of the whole reference, name the lower-cased name.
    static bool find_variable(std::string_view line, std::size_t& position, std::string& name,
                              std::size_t& length);

protected:
    // "date", "date-ymd", "time" and "time-hm" of the run; false for every other name.
    virtual bool resolve_variable(const std::string& name, std::string& value);
    // Whether the block after a loop line is written at all; the base skips it.
    virtual bool begin_loop(const std::string& argument);
    // At the block's end: whether it is read again; the base ends it.
    virtual bool next_loop_iteration(LoopFrame& frame);

    // The moment a run starts; tests give their own.
    virtual DateTime current_time() const;

    const DateTime& run_time() const { return run_time_; }

private:
    void write_substituted(std::string& line);

    Stream* input_ = nullptr;
    Stream* output_ = nullptr;
    bool skip_ = false;
    std::vector<LoopFrame> loops_;
    DateTime run_time_;
};

}  // namespace kelp

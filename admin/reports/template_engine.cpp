/*
 * Copies a template to an output line by line, filling in variable references and obeying loop
 * directives. Each line is first tried as a directive, which leaves no output itself; other lines
 * are substituted and written unless skip_ is set. Each open loop has a frame on loops_ with the
 * start of its block and the skip state to return to. Derived classes decide through the virtual
 * hooks what a name means and how often a block repeats.
 */
#include "admin/reports/template_engine.h"

#include <cstdio>

#include "foundation/text/strings.h"

namespace kelp {

namespace {

bool is_name_char(char c) { return is_alnum(c) || c == '_' || c == '-'; }

}  // namespace

TemplateEngine::~TemplateEngine() = default;

bool TemplateEngine::run(Stream& input, Stream& output) {
    input_ = &input;
    output_ = &output;
    // Taken once per run, so the dates and times in the output agree even if the run crosses a
    // minute.
    run_time_ = current_time();
    skip_ = false;
    std::string line, name, argument;
    while (input.read_line(line)) {
        if (parse_directive(line, name, argument)) {
            if (name == "loop") {
                // The frame is pushed before skip_ changes, so it keeps the state from outside the
                // block. The loop line has just been read, so tell gives the start of the block.
                loops_.push_back(LoopFrame{argument, input.tell(), skip_});
                // Asked inside a skipped block too; its answer only adds to the skipping.
                const bool enter = begin_loop(argument);
                skip_ = skip_ || !enter;
            } else if (name == "end" && !loops_.empty()) {
                LoopFrame& frame = loops_.back();
                // A skipped block is not asked for another iteration. With three rows, begin_loop
                // takes the first, two calls here take the second and third and seek back, and the
                // third call returns false, which pops the frame.
                if (!skip_ && next_loop_iteration(frame)) {
                    input.seek(frame.position, 0);
                } else {
                    // Returning to the saved state, not simply to false, keeps the end of an inner
                    // block from turning output on inside a skipped outer one.
                    skip_ = frame.saved_skip;
                    loops_.pop_back();
                }
            }
            continue;
        }
        if (skip_) continue;
        write_substituted(line);
        output.write_line(line);
    }
    // Frames a template leaves open are dropped with its run.
    loops_.clear();
    return true;
}

void TemplateEngine::write_substituted(std::string& line) {
    std::size_t position = 0, length = 0;
    std::string name, value;
    while (find_variable(line, position, name, length)) {
        value.clear();
        if (resolve_variable(name, value)) {
            line.replace(position, length, value);
            // An inserted value is never scanned again.
            position += value.size();
        } else {
            // An unknown reference stays in the text as written, at-signs included.
            position += length;
        }
    }
}

bool TemplateEngine::parse_directive(std::string_view line, std::string& name, std::string& argument) {
    std::size_t i = 0;
    while (i < line.size() && is_space(line[i])) ++i;
    // The index i is at most the size, so the subtraction cannot wrap. The letter must follow the
    // at-signs directly: "@@Loop rows x" gives the name "loop" and the argument "rows", while "@@
    // loop" is plain text.
    if (line.size() - i < 3 || line[i] != '@' || line[i + 1] != '@' || !is_alpha(line[i + 2])) return false;
    i += 2;
    name.clear();
    while (i < line.size() && (is_alnum(line[i]) || line[i] == '_')) name.push_back(to_lower_char(line[i++]));
    while (i < line.size() && is_space(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    argument.assign(line.substr(start, i - start));
    return true;
}

bool TemplateEngine::find_variable(std::string_view line, std::size_t& position, std::string& name,
                                   std::size_t& length) {
    for (std::size_t at = position; at < line.size(); ++at) {
        if (line[at] != '@' || at + 1 >= line.size()) continue;
        // Two at-signs start no reference, and the second starts none either.
        if (line[at + 1] == '@') {
            ++at;
            continue;
        }
        if (!is_alpha(line[at + 1])) continue;
        std::size_t end = at + 1;
        while (end < line.size() && is_name_char(line[end])) ++end;
        // Without a closing at-sign this is ordinary text, such as a mail address. The search goes
        // on from the next character, so a later reference in the line is still found.
        if (end >= line.size() || line[end] != '@') continue;
        name = to_lower(line.substr(at + 1, end - at - 1));
        position = at;
        // Counts both at-signs: for "@date@" at index 0, end is 5 and the length is 6.
        length = end - at + 1;
        return true;
    }
    return false;
}

bool TemplateEngine::resolve_variable(const std::string& name, std::string& value) {
    char text[32];
    if (name == "date" || name == "date-ymd") {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", run_time_.year, run_time_.month, run_time_.day);
    } else if (name == "time" || name == "time-hm") {
        // The hour is padded with a blank, not a zero: five past nine gives " 9:05".
        std::snprintf(text, sizeof text, "%2d:%02d", run_time_.hour, run_time_.minute);
    } else {
        return false;
    }
    value = text;
    return true;
}

DateTime TemplateEngine::current_time() const {
    DateTime now;
    now.now();
    return now;
}

bool TemplateEngine::begin_loop(const std::string&) { return false; }

bool TemplateEngine::next_loop_iteration(LoopFrame&) { return false; }

}  // namespace kelp

#include "filtering/chains/external_filter_chain.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/log/log.h"

namespace kelp {

namespace {

// The largest single read of the body while it is saved.
constexpr std::size_t kSavingRead = 4096;
// The unit of the shell's file size limit.
constexpr std::uint64_t kLimitBlock = 512;

}  // namespace

ExternalFilterChain::~ExternalFilterChain() {
    for (auto& member : members_) member.reset();
}

void ExternalFilterChain::append(std::unique_ptr<ExternalFilterInstance> member) {
    if (member) members_.push_back(std::move(member));
}

std::string ExternalFilterChain::command_line(std::string_view input_name,
                                              std::string_view output_name) const {
    if (members_.empty()) return {};
    std::string line = members_.front()->command();
    line += " < ";
    line += shell_quoted(input_name);
    for (std::size_t i = 1; i < members_.size(); ++i) line += " | " + members_[i]->command();
    line += " > ";
    line += shell_quoted(output_name);
    return line;
}

void ExternalFilterChain::set_limits(unsigned long time_limit_ms, std::uint64_t body_budget) {
    time_limit_ms_ = time_limit_ms;
    body_budget_ = body_budget;
}

void ExternalFilterChain::on_start() {
    if (members_.empty()) return;
    // Fresh files that only this user can read, deleted when they are closed.
    const unsigned mode = file_temporary | file_read | file_write;
    if (!input_file_.open("", mode) || !output_file_.open("", mode)) {
        const int error = input_file_.is_open() ? output_file_.last_error() : input_file_.last_error();
        log_error("Cannot create a temporary file for the external programs: " + input_file_.error_text(error));
        input_file_.close();
        output_file_.close();
        rest_from_input_ = true;
        return;
    }
    if (!save_body()) {
        serve(input_file_);
        rest_from_input_ = true;
        return;
    }
    serve(run_pipeline() ? output_file_ : input_file_);
}

bool ExternalFilterChain::save_body() {
    Stream* in = input();
    if (!in) return true;
    char chunk[kSavingRead];
    std::uint64_t saved = 0;
    for (;;) {
        // Past the budget one more read tells whether the body goes on.
        const std::uint64_t left = saved < body_budget_ ? body_budget_ - saved : sizeof chunk;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, left));
        const std::size_t got = in->read(chunk, want);
        if (got == 0) return true;
        if (saved >= body_budget_) {
            unsaved_.assign(chunk, got);
            log_proxy().log(kLogWarning, "Body longer than " + std::to_string(body_budget_) +
                                             " bytes passed without external programs: " +
                                             command_line(input_file_.path(), output_file_.path()));
            return false;
        }
        const std::size_t written = input_file_.write(chunk, got);
        saved += written;
        if (written < got) {
            unsaved_.assign(chunk + written, got - written);
            log_error("Error writing to " + input_file_.path() + ": " +
                      input_file_.error_text(input_file_.last_error()));
            return false;
        }
    }
}

bool ExternalFilterChain::run_pipeline() {
    const std::string line = command_line(input_file_.path(), output_file_.path());
    // Whatever the programs write into a file stops at the budget: a write past it ends the
    // writer (no core file), and so the pipeline fails.
    const std::uint64_t blocks = std::max<std::uint64_t>(1, (body_budget_ + kLimitBlock - 1) / kLimitBlock);
    const std::string limited = "ulimit -c 0; ulimit -f " + std::to_string(blocks) + "; " + line;
    // The shell's own standard input is an empty pipe: a part of a command that the
    // redirections do not reach reads an end at once instead of the proxy's console.
    if (!process_.start(limited, kChildShell | kChildInputPipe)) {
        log_error("Failed to start: " + line);
        return false;
    }
    process_.input()->close_handle();
    int exit_code = 0;
    if (!process_.wait(exit_code, time_limit_ms_)) {
        log_error("Process execution timeout, killed: " + line);
        process_.terminate();
        process_.wait(exit_code, kWaitForever);
        return false;
    }
    if (exit_code != 0) {
        log_error("Process terminated with error code " + std::to_string(exit_code) + ": " + line);
        return false;
    }
    return true;
}

void ExternalFilterChain::serve(FileStream& file) {
    file.seek(0, SEEK_SET);
    served_ = &file;
}

std::size_t ExternalFilterChain::read_output(void* buffer, std::size_t n) {
    if (members_.empty()) return RawFilterInstance::read_output(buffer, n);
    if (served_) {
        const std::size_t got = served_->read(buffer, n);
        if (got > 0) return got;
        served_ = nullptr;
    }
    if (unsaved_position_ < unsaved_.size()) {
        const std::size_t count = std::min(n, unsaved_.size() - unsaved_position_);
        std::memcpy(buffer, unsaved_.data() + unsaved_position_, count);
        unsaved_position_ += count;
        return count;
    }
    if (!rest_from_input_) return 0;
    return RawFilterInstance::read_output(buffer, n);
}

}  // namespace kelp

// The external programs of one response body: the commands of every External Filter that
// applies, run as one shell pipeline over the body, in front of the raw chain. Without
// members the body passes through unchanged and untouched.
//
// With members the chain saves the whole body in a temporary file, runs the pipeline from
// that file into a second one through "/bin/sh -c", waits a bounded time and then serves the
// output file; when the pipeline does not start, runs too long, fails or writes more than the
// budget, the saved body is served unchanged. A body longer than the budget is not handed to
// the programs at all: the saved part and the rest of the body pass on as they come. Both
// files live in the process's private temporary directory and go with the chain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "filtering/chains/body_chain.h"
#include "filtering/chains/external_filter_instance.h"
#include "filtering/chains/raw_filter_instance.h"
#include "foundation/files/file_stream.h"
#include "foundation/platform/child_process.h"

namespace kelp {

class ExternalFilterChain : public RawFilterInstance, public BodyChain {
public:
    // How long the pipeline may run.
    static constexpr unsigned long default_time_limit_ms = 9000;
    // The most that is saved of a body, and the most that the pipeline may write into any
    // file.
    static constexpr std::uint64_t default_body_budget = std::uint64_t(32) << 20;

    ExternalFilterChain() : RawFilterInstance(nullptr, nullptr) {}
    ~ExternalFilterChain() override;

    // At the end of the pipeline; none is not appended.
    void append(std::unique_ptr<ExternalFilterInstance> member);
    std::size_t member_count() const { return members_.size(); }

    // "c1 < input | c2 | c3 > output" for the commands c1, c2, c3, each file name quoted
    // for the shell; "" without members.
    std::string command_line(std::string_view input_name, std::string_view output_name) const;

    // Other limits than the defaults, before the first read; a budget is counted in whole
    // blocks of 512 bytes for what the pipeline writes.
    void set_limits(unsigned long time_limit_ms, std::uint64_t body_budget);

    // A pipeline may give a body of any length.
    bool changes_body() const override { return !members_.empty(); }

    Stream& output() override { return *this; }
    void start() override { RawFilterInstance::start(); }
    ChainAction action() const override { return FilterInstance::action(); }
    std::string redirect_url() const override { return FilterInstance::redirect_url(); }

protected:
    // Saves the body and runs the pipeline (nothing without members).
    void on_start() override;
    // Without members the input; else the file served, then, when the body was not saved
    // whole, what was read but not saved and the rest of the input.
    std::size_t read_output(void* buffer, std::size_t n) override;

private:
    // Copies the input into the input file up to the budget; false when the body was not
    // saved whole (too long, or the file failed), what was read but not saved kept aside.
    bool save_body();
    // Runs the pipeline; true when it ended in time with exit code 0.
    bool run_pipeline();
    // Serves the file from its start.
    void serve(FileStream& file);

    std::vector<std::unique_ptr<ExternalFilterInstance>> members_;
    unsigned long time_limit_ms_ = default_time_limit_ms;
    std::uint64_t body_budget_ = default_body_budget;
    // Both deleted when closed.
    FileStream input_file_;
    FileStream output_file_;
    FileStream* served_ = nullptr;
    // Read from the input but not saved; then the rest of the input follows the file.
    std::string unsaved_;
    std::size_t unsaved_position_ = 0;
    bool rest_from_input_ = false;
    ChildProcess process_;
};

}  // namespace kelp

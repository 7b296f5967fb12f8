// The external programs of one response body: the commands of every External Filter that
// applies, run as one shell pipeline over the body, in front of the raw chain. Without
// members the body passes through unchanged and untouched.
//
// Running the pipeline (the body to a temporary file, the commands through "/bin/sh -c",
// the output file served) belongs to the External Filter; until it is built the chain
// hands the body on as it came, members or not.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "filtering/chains/body_chain.h"
#include "filtering/chains/external_filter_instance.h"
#include "filtering/chains/raw_filter_instance.h"

namespace kelp {

class ExternalFilterChain : public RawFilterInstance, public BodyChain {
public:
    ExternalFilterChain() : RawFilterInstance(nullptr, nullptr) {}
    ~ExternalFilterChain() override;

    // At the end of the pipeline; none is not appended.
    void append(std::unique_ptr<ExternalFilterInstance> member);
    std::size_t member_count() const { return members_.size(); }

    // "c1 < input | c2 | c3 > output" for the commands c1, c2, c3; "" without members.
    std::string command_line(std::string_view input_name, std::string_view output_name) const;

    // A pipeline may give a body of any length.
    bool changes_body() const override { return !members_.empty(); }

    Stream& output() override { return *this; }
    void start() override { RawFilterInstance::start(); }
    ChainAction action() const override { return FilterInstance::action(); }
    std::string redirect_url() const override { return FilterInstance::redirect_url(); }

private:
    std::vector<std::unique_ptr<ExternalFilterInstance>> members_;
};

}  // namespace kelp

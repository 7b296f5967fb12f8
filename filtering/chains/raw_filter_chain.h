// The raw stages of one body (the response body after the external programs, or the
// request body): each member reads from the one before it, the first from the chain's
// input, and reading the chain reads the last member. Starting the chain starts the members
// in order until one acts; the chain then reports what that member did.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "filtering/chains/body_chain.h"
#include "filtering/chains/raw_filter_instance.h"

namespace kelp {

class RawFilterChain : public RawFilterInstance, public BodyChain {
public:
    RawFilterChain() : RawFilterInstance(nullptr, nullptr) {}
    // The members go in list order; the input is the caller's.
    ~RawFilterChain() override;

    // The member reads from the last member so far, or from the chain's input; none is not
    // appended. Members may come before or after the input.
    virtual void append(std::unique_ptr<RawFilterInstance> member);
    std::size_t member_count() const { return members_.size(); }

    void set_input(Stream* input) override;
    // Whether any member may change the body's length.
    bool changes_body() const override;

    // The body chain as the relay drives it.
    Stream& output() override { return *this; }
    void start() override { RawFilterInstance::start(); }
    ChainAction action() const override { return FilterInstance::action(); }
    std::string redirect_url() const override { return FilterInstance::redirect_url(); }

protected:
    void on_start() override;
    std::size_t read_output(void* buffer, std::size_t n) override;

private:
    // The action of the first member that acted, while the chain has none.
    void take_member_actions();

    std::vector<std::unique_ptr<RawFilterInstance>> members_;
};

}  // namespace kelp

/*
 * Pulls each read through the last member back to the chain's input, and takes over the first
 * action a member reports, at the start or after a read.
 */
#include "filtering/chains/raw_filter_chain.h"

namespace kelp {

RawFilterChain::~RawFilterChain() {
    for (auto& member : members_) member.reset();
}

void RawFilterChain::append(std::unique_ptr<RawFilterInstance> member) {
    if (!member) return;
    // The input may still be null here; set_input hands it to the front member later.
    if (members_.empty())
        member->set_input(input());
    else
        member->set_input(members_.back().get());
    members_.push_back(std::move(member));
}

void RawFilterChain::set_input(Stream* input) {
    RawFilterInstance::set_input(input);
    if (!members_.empty()) members_.front()->set_input(input);
}

bool RawFilterChain::changes_body() const {
    for (const auto& member : members_)
        if (member->changes_body()) return true;
    return false;
}

void RawFilterChain::on_start() {
    for (auto& member : members_) {
        if (FilterInstance::action() != ChainAction::none) break;
        member->start();
        copy_action(*member);
    }
}

std::size_t RawFilterChain::read_output(void* buffer, std::size_t n) {
    if (members_.empty()) return RawFilterInstance::read_output(buffer, n);
    const std::size_t got = members_.back()->read(buffer, n);
    // A member may act only while it is being read, so its action is picked up here, and a block
    // withholds the bytes just read.
    take_member_actions();
    return FilterInstance::action() == ChainAction::blocked ? 0 : got;
}

void RawFilterChain::take_member_actions() {
    for (auto& member : members_) {
        if (FilterInstance::action() != ChainAction::none) return;
        copy_action(*member);
    }
}

}  // namespace kelp

#include "filtering/chains/external_filter_chain.h"

namespace kelp {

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
    line += input_name;
    for (std::size_t i = 1; i < members_.size(); ++i) line += " | " + members_[i]->command();
    line += " > ";
    line += output_name;
    return line;
}

}  // namespace kelp

// The six chains of a filtered transaction, built from the configured filters: each
// builder puts its built-in first member in place, then asks every filter that is enabled,
// active and meant for the transaction's user, in list order, for its instance of that
// kind of content, and appends what it gets. Of a unique type only the first filter that
// makes an instance joins a build.
//
// Builders read a snapshot of the filter list and never take the manager's lock; each
// chain keeps its snapshot, so its members may refer to their filters' settings.
#pragma once

#include <memory>

#include "filtering/chains/chain_factory.h"
#include "filtering/manager/filter_manager.h"

namespace kelp {

class FilterChainFactory : public ChainFactory {
public:
    // The manager is not owned and outlives the factory.
    explicit FilterChainFactory(FilterManager& manager) : manager_(manager) {}

    std::unique_ptr<RequestHeaderChain> request_chain(RequestContext& context) override;
    // Begins with the category detection of the response head.
    std::unique_ptr<ResponseHeaderChain> response_chain(RequestContext& context) override;
    // Begins with the category detection of the page.
    std::unique_ptr<HtmlChain> html_chain(RequestContext& context) override;
    std::unique_ptr<BodyChain> external_chain(RequestContext& context, Stream& input) override;
    // Begins with the detection of the body's kind and category.
    std::unique_ptr<BodyChain> raw_chain(RequestContext& context, Stream& input) override;
    std::unique_ptr<BodyChain> raw_request_chain(RequestContext& context, Stream& input) override;

private:
    FilterManager& manager_;
};

}  // namespace kelp

/*
 * Builds the member chains for one transaction. Every builder creates its concrete chain, sets the
 * input stream or the built-in member where it has one, and passes the chain to add_members, which
 * walks one snapshot of the filter list. A member function pointer chooses which kind of instance
 * the filters are asked for, so the admission and unique rules stand in one place. Ownership of
 * the chain moves into add_members and back out to the caller.
 */
#include "filtering/manager/filter_chain_factory.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "filtering/categories/category_detection.h"
#include "filtering/chains/external_filter_chain.h"
#include "filtering/chains/html_filter_chain.h"
#include "filtering/chains/http_filter_chain.h"
#include "filtering/chains/raw_filter_chain.h"
#include "foundation/log/log.h"

namespace kelp {

namespace {

// Asks each admitted filter of the snapshot for its instance (the factory slot make) and
// appends what it gets; matched is the DEBUG text before the instance's filter name. The
// chain keeps the snapshot.
template <typename Chain, typename Make>
std::unique_ptr<Chain> add_members(std::unique_ptr<Chain> chain, FilterManager& manager, RequestContext& context,
                                   Make make, std::string_view matched) {
    // Taken once for the whole build: the list walked here and the list the chain keeps at the end
    // must be the same one, even when the manager publishes a new list meanwhile.
    const std::shared_ptr<const FilterList> filters = manager.snapshot();
    const std::string user = context.user_name();
    // The unique types that made an instance in this build.
    std::vector<std::string_view> unique_types;
    for (const auto& filter : *filters) {
        if (!filter->enabled() || !filter->active() || !filter->applies_to_user(user)) continue;
        const bool unique = filter->unique();
        if (unique && std::find(unique_types.begin(), unique_types.end(), filter->type_name()) != unique_types.end()) {
            log_debug("Unique factory of type \"" + std::string(filter->type_name()) +
                      "\" already created a filter, skipping");
            continue;
        }
        auto instance = ((*filter).*make)(context);
        if (!instance) continue;
        // A type is noted only after an instance was made, so a filter that returns null leaves
        // its unique type free. With filters A, B and C of one unique type, where A returns null
        // and B makes an instance, B joins and C is skipped without being asked.
        if (unique) unique_types.push_back(filter->type_name());
        log_debug(std::string(matched) + instance->filter_name() + "\"");
        chain->append(std::move(instance));
    }
    chain->keep_alive_with(filters);
    return chain;
}

}  // namespace

std::unique_ptr<RequestHeaderChain> FilterChainFactory::request_chain(RequestContext& context) {
    // Chain is deduced as the concrete class; the conversion to the interface type happens on
    // return.
    return add_members(std::make_unique<HttpRequestFilterChain>(), manager_, context,
                       &Filter::create_request_instance, "Matching HTTP request filter: \"");
}

std::unique_ptr<ResponseHeaderChain> FilterChainFactory::response_chain(RequestContext& context) {
    auto chain = std::make_unique<HttpResponseFilterChain>();
    // Appended before add_members runs, so it comes ahead of the members made by filters; the
    // unique rule does not cover it.
    chain->append(std::make_unique<CategoryDetectHeaderInstance>(context));
    return add_members(std::move(chain), manager_, context, &Filter::create_response_instance,
                       "Matching HTTP response filter: \"");
}

std::unique_ptr<HtmlChain> FilterChainFactory::html_chain(RequestContext& context) {
    auto chain = std::make_unique<HtmlFilterChain>();
    chain->append(std::make_unique<CategoryDetectHtmlInstance>(context));
    return add_members(std::move(chain), manager_, context, &Filter::create_html_instance,
                       "Matching HTML filter: \"");
}

std::unique_ptr<BodyChain> FilterChainFactory::external_chain(RequestContext& context, Stream& input) {
    auto chain = std::make_unique<ExternalFilterChain>();
    chain->set_input(&input);
    return add_members(std::move(chain), manager_, context, &Filter::create_external_instance,
                       "Matching external raw filter: \"");
}

std::unique_ptr<BodyChain> FilterChainFactory::raw_chain(RequestContext& context, Stream& input) {
    auto chain = std::make_unique<RawFilterChain>();
    chain->set_input(&input);
    chain->append(std::make_unique<CategoryDetectBodyInstance>(context));
    return add_members(std::move(chain), manager_, context, &Filter::create_raw_instance,
                       "Matching raw filter: \"");
}

std::unique_ptr<BodyChain> FilterChainFactory::raw_request_chain(RequestContext& context, Stream& input) {
    auto chain = std::make_unique<RawFilterChain>();
    chain->set_input(&input);
    return add_members(std::move(chain), manager_, context, &Filter::create_raw_request_instance,
                       "Matching raw request filter: \"");
}

}  // namespace kelp

// The question a request handler asks before it filters a transaction: is the URL exempted
// from filtering?
#pragma once

#include <string_view>

namespace kelp {

class Url;

// The default exempts nothing; the process-wide whitelist replaces it.
class WhitelistLookup {
public:
    WhitelistLookup() = default;
    virtual ~WhitelistLookup();
    WhitelistLookup(const WhitelistLookup&) = delete;
    WhitelistLookup& operator=(const WhitelistLookup&) = delete;

    // Whether the URL (of a page of the given content category) passes unfiltered.
    virtual bool matches(const Url& url, std::string_view category);
};

// Asks the process's whitelist (filtering/scope/whitelist.h).
class ProcessWhitelist : public WhitelistLookup {
public:
    bool matches(const Url& url, std::string_view category) override;
};

}  // namespace kelp

// What a filter does for one transaction and one kind of content: the filter's factory
// makes an instance per transaction stage, the stage's chain owns it. The instance knows the
// transaction through its request context, records whether it blocked or redirected,
// enters both into the dynamic block list and writes filter-action records.
//
// An instance copies the filter's name and logging flag. An instance that a chain builder
// made may also refer to its filter's other settings while the chain lives: the chain keeps
// the filter list it was built from, and a listed filter's settings never change (an edit
// replaces the filter by an edited copy).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "filtering/blocks/block_record.h"
#include "filtering/chains/chain_action.h"
#include "filtering/core/block_action.h"
#include "filtering/core/request_context.h"

namespace kelp {

class Filter;

class FilterInstance {
public:
    // Made by a filter for a transaction; chains are made with neither (their name is empty
    // and their logging on).
    FilterInstance(const Filter* filter, RequestContext* context);
    virtual ~FilterInstance();
    FilterInstance(const FilterInstance&) = delete;
    FilterInstance& operator=(const FilterInstance&) = delete;

    // Blocked: a block-list record (make_block_record of a disconnect) for the request URL
    // and the user, and a filter-action record with the word "blocked".
    virtual void block();
    // Redirected to the URL: a block-list record of the redirect, and a filter-action record
    // "redirected" with the URL.
    virtual void redirect(std::string_view url);
    // A disconnect blocks; a redirect goes to its URL, or to the null object that suits the
    // blocked content when the URL is empty or does not suit it.
    virtual void apply_action(const BlockAction& action);
    // The record that block and redirect enter: this filter's name, the action, the exact
    // path only.
    virtual BlockRecord make_block_record(BlockKind kind, std::string_view url) const;

    ChainAction action() const { return action_; }
    std::string redirect_url() const { return redirect_url_; }
    // Takes the other instance's action and redirect URL (how chains take their members'
    // results).
    void copy_action(const FilterInstance& other);

    const std::string& filter_name() const { return filter_name_; }
    bool logging() const { return logging_; }
    bool has_context() const { return context_ != nullptr; }
    // The transaction; only for instances made with one.
    RequestContext& context() const { return *context_; }
    std::string user_name() const;
    std::string response_mime_type() const;

    // One filter-action record when logging is on: the filter name, the user, the request
    // and referrer URLs, then the two pairs. A pair with an empty key is left out; one with
    // an empty value is written as the key alone.
    void log_action(std::string_view key1, std::string_view value1, std::string_view key2 = {},
                    std::string_view value2 = {}) const;

    // Keeps the owner alive as long as the instance: a chain keeps the filter list it was
    // built from.
    void keep_alive_with(std::shared_ptr<const void> owner) { kept_alive_ = std::move(owner); }

protected:
    void set_action(ChainAction action) { action_ = action; }

private:
    RequestContext* context_;
    std::string filter_name_;
    bool logging_ = true;
    ChainAction action_ = ChainAction::none;
    std::string redirect_url_;
    std::shared_ptr<const void> kept_alive_;
};

}  // namespace kelp

/*
 * Settles what one filter did to one transaction. block and redirect first store the outcome in
 * action_ and then, when there is a request context, enter a record in the dynamic block list and
 * write a log line. apply_action turns a configured action into a call of one of these two. Chains
 * take a member's outcome over through copy_action.
 */
#include "filtering/core/filter_instance.h"

#include "filtering/blocks/block_list.h"
#include "filtering/core/crunch_log.h"
#include "filtering/core/filter.h"
#include "filtering/core/null_objects.h"

namespace kelp {

// The name is copied, but the context stays a bare pointer that is not owned, so it must live as
// long as the instance is used.
FilterInstance::FilterInstance(const Filter* filter, RequestContext* context) : context_(context) {
    if (filter) {
        filter_name_ = filter->name();
        logging_ = filter->logging();
    }
}

FilterInstance::~FilterInstance() = default;

void FilterInstance::block() {
    // Set before the context test, so an instance without a transaction still reports its outcome.
    action_ = ChainAction::blocked;
    if (!context_) return;
    dynamic_block_list().add(context_->request_url(), user_name(),
                             make_block_record(BlockKind::disconnect, ""));
    log_action("blocked", "");
}

void FilterInstance::redirect(std::string_view url) {
    action_ = ChainAction::redirected;
    redirect_url_ = url;
    if (!context_) return;
    dynamic_block_list().add(context_->request_url(), user_name(),
                             make_block_record(BlockKind::redirect, url));
    log_action("redirected", url);
}

void FilterInstance::apply_action(const BlockAction& action) {
    if (action.kind() == BlockKind::disconnect) {
        block();
        return;
    }
    const Url request_url = context_ ? context_->request_url() : Url();
    // The string made here lives until redirect returns, which copies it into redirect_url_.
    redirect(null_object_for(request_url, action.url(), response_mime_type()));
}

BlockRecord FilterInstance::make_block_record(BlockKind kind, std::string_view url) const {
    BlockRecord record;
    record.filter_name = filter_name_;
    record.action.set(kind, url);
    record.exact_path = true;
    return record;
}

// Both fields go together; block leaves an earlier redirect_url_ in place, so the URL has meaning
// only while the action is redirected.
void FilterInstance::copy_action(const FilterInstance& other) {
    action_ = other.action_;
    redirect_url_ = other.redirect_url_;
}

std::string FilterInstance::user_name() const { return context_ ? context_->user_name() : std::string(); }

std::string FilterInstance::response_mime_type() const {
    return context_ ? context_->response_mime_type() : std::string();
}

void FilterInstance::log_action(std::string_view key1, std::string_view value1, std::string_view key2,
                                std::string_view value2) const {
    if (!logging_ || !context_) return;
    log_filter_action(filter_name_, user_name(), context_->request_url().to_text(),
                      context_->referrer_url().to_text(), key1, value1, key2, value2);
}

}  // namespace kelp

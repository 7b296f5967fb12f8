/*
 * Blocks downloads at up to three stages of one transaction, each seeing more than the one before:
 * the URL, the response head, the first bytes of the body. Each create function returns null when
 * its stage has nothing to test or applies_to refuses the transaction. The instances hold a
 * reference to the filter and read its flags, types and action from there, so the filter must
 * outlive them. The kind that detection finds is kept in the RequestContext, which the response
 * and body stages share.
 */
#include "filters/file_type_filter.h"

#include "filtering/categories/category_detect_body.h"
#include "filtering/content/file_type_detection.h"
#include "foundation/html/html_widgets.h"
#include "foundation/text/strings.h"
#include "foundation/url/host_name.h"

namespace kelp {

std::unique_ptr<Filter> FileTypeFilter::create() { return std::make_unique<FileTypeFilter>(); }

std::unique_ptr<Filter> FileTypeFilter::clone() const { return std::make_unique<FileTypeFilter>(*this); }

void FileTypeFilter::reset() {
    Filter::reset();
    flags_ = TypeBlockFlags();
    types_.clear();
    keep_same_domain_ = false;
    action_ = BlockAction();
}

bool FileTypeFilter::any_flag() const {
    for (const bool on : flags_.flags)
        if (on) return true;
    return false;
}

bool FileTypeFilter::applies_to(const RequestContext& context) const {
    const Url request_url = context.request_url();
    if (!scope().applies(request_url)) return false;
    if (!keep_same_domain_) return true;
    // Spared: what a page of the same site refers to, and what no page refers to.
    const Url referrer = context.referrer_url();
    // The empty host is tested first, so the base domains are compared only when there is a
    // referrer host to compare.
    return !referrer.host().empty() && !same_base_domain(referrer.host(), request_url.host());
}

std::unique_ptr<HttpRequestFilterInstance> FileTypeFilter::create_request_instance(
    RequestContext& context) const {
    // Blocked groups alone make no request instance, because process there looks only at the
    // listed types.
    if (types_.empty() || !applies_to(context)) return nullptr;
    return std::make_unique<FileTypeRequestInstance>(*this, context);
}

std::unique_ptr<HttpResponseFilterInstance> FileTypeFilter::create_response_instance(
    RequestContext& context) const {
    if ((types_.empty() && !any_flag()) || !applies_to(context)) return nullptr;
    return std::make_unique<FileTypeResponseInstance>(*this, context);
}

std::unique_ptr<RawFilterInstance> FileTypeFilter::create_raw_instance(RequestContext& context) const {
    // The listed types play no part here: the first bytes tell a file kind, which is compared with
    // the flags only.
    if (!any_flag() || !applies_to(context)) return nullptr;
    return std::make_unique<FileTypeRawInstance>(*this, context);
}

std::string FileTypeFilter::settings_form() const {
    return Filter::settings_form() + flags_.settings_form("File types to block") +
           html_textarea("Also block downloads with these Content-Type values", "content_type_list",
                         types_.to_text(), 0, 52) +
           "<br><br>\r\n" +
           html_checkbox("Don't block references from the same domain", "keep_same_domain", "true",
                         keep_same_domain_) +
           "<br><br>\r\n" + block_action_form("Block mode", "action", action_);
}

bool FileTypeFilter::set(std::string_view key, std::string_view value) {
    // The owners of the keys are asked in turn and the first that accepts the key ends the search,
    // so the later ones do not see it.
    if (Filter::set(key, value) || flags_.set(key, value) || action_.read_setting(key, value) ||
        types_.read_setting(key, value))
        return true;
    if (key == "keep_same_domain") {
        keep_same_domain_ = parse_bool(value, false);
    } else {
        return false;
    }
    return true;
}

bool FileTypeFilter::write_settings(Stream& stream) const {
    // The results are kept in variables instead of being chained with &&, so a failed write does
    // not skip the lines that follow.
    const bool common = Filter::write_settings(stream);
    const bool keep = write_setting_bool(stream, "keep_same_domain", keep_same_domain_);
    flags_.write_settings(stream);
    types_.write(stream, "content_type");
    return write_setting(stream, "action", action_.to_text()) && common && keep;
}

const FilterRegistrar FileTypeFilter::register_class(FileTypeFilter::kTypeName, FileTypeFilter::create);

void FileTypeRequestInstance::process(HttpRequest&) {
    // Before the response, the kind is the one the URL's extension names.
    const ContentType kind = context().response_content_kind();
    // The kind any singles out no type, so such a request goes on and the response stage can still
    // judge it by its Content-Type.
    if (kind != content_type::any && filter_.types().accepts_kind(kind)) apply_action(filter_.action());
}

void FileTypeResponseInstance::process(HttpResponse&) {
    const MimeTypeList& types = filter_.types();
    // The three tests are joined into one condition, so a response that matches several of them
    // still gets the action once.
    if (filter_.flags().blocks(context().file_kind()) || types.contains(response_mime_type()) ||
        types.contains_type_of(context().response_content_type()))
        apply_action(filter_.action());
}

bool FileTypeRawInstance::buffered_enough() const { return buffer().size() >= file_kind_sniff_length; }

void FileTypeRawInstance::transform() {
    RequestContext& transaction = context();
    // This has to come before file_kind() is read: the buffer may supply the kind to the
    // transaction, and in the other order a kind that only these bytes show would be missed.
    take_body_file_kind(transaction, buffer());
    if (filter_.flags().blocks(transaction.file_kind())) apply_action(filter_.action());
}

}  // namespace kelp

/*
 * Blocks, redirects or rewrites content whose type is on the filter's list. The request instance
 * judges by the kind known before the response, the response instance by the types of the response
 * itself. The HTML instance works on the page that refers to such content: it points images,
 * scripts and Flash movies to a replacement, or takes script tags and Flash objects out. Its
 * next_token hands each tag to the matching method; for scripts and objects an Outcome tells
 * whether the tag stays, and flash_object reads ahead, keeping what it has read in the token
 * queue.
 */
#include "filters/content_type_filter.h"

#include "filtering/chains/token_hold_back.h"
#include "filtering/core/null_objects.h"
#include "filtering/html/html_tag.h"
#include "foundation/files/paths.h"
#include "foundation/html/html_widgets.h"
#include "foundation/text/strings.h"
#include "foundation/url/host_name.h"

namespace kelp {

namespace {

// The attribute's value; empty for a bare name and when it is missing.
std::string attribute_value(const HtmlTag& tag, std::string_view name) {
    std::string value = tag.attribute(name);
    // A name without a value reads as no_value; clearing it lets callers test for an empty string
    // alone.
    if (value == HtmlTag::no_value) value.clear();
    return value;
}

}  // namespace

std::unique_ptr<Filter> ContentTypeFilter::create() { return std::make_unique<ContentTypeFilter>(); }

std::unique_ptr<Filter> ContentTypeFilter::clone() const {
    return std::make_unique<ContentTypeFilter>(*this);
}

void ContentTypeFilter::reset() {
    Filter::reset();
    action_ = BlockAction();
    types_.clear();
}

std::unique_ptr<HttpRequestFilterInstance> ContentTypeFilter::create_request_instance(
    RequestContext& context) const {
    if (types_.empty() || !scope().applies(context.request_url())) return nullptr;
    return std::make_unique<ContentTypeRequestInstance>(*this, context);
}

std::unique_ptr<HttpResponseFilterInstance> ContentTypeFilter::create_response_instance(
    RequestContext& context) const {
    if (types_.empty() || !scope().applies(context.request_url())) return nullptr;
    return std::make_unique<ContentTypeResponseInstance>(*this, context);
}

std::unique_ptr<HtmlFilterInstance> ContentTypeFilter::create_html_instance(RequestContext& context) const {
    if (types_.empty()) return nullptr;
    // The page is judged by its site alone: http and the base domain of its host, without its
    // path. The addresses it refers to are tested against the scope one by one, in image and
    // in_scope.
    Url site;
    site.set_scheme("http");
    site.set_host(base_domain(context.request_url().host()));
    if (!scope().applies(site)) return nullptr;
    return std::make_unique<ContentTypeHtmlInstance>(*this, context);
}

std::string ContentTypeFilter::settings_form() const {
    return Filter::settings_form() +
           html_textarea("Content-Type values", "content_type_list", types_.to_text(), 0, 52) + "<br>\r\n" +
           block_action_form("Block mode", "action", action_);
}

bool ContentTypeFilter::set(std::string_view key, std::string_view value) {
    // The chain stops at the first reader that takes the key.
    return Filter::set(key, value) || action_.read_setting(key, value) || types_.read_setting(key, value);
}

bool ContentTypeFilter::write_settings(Stream& stream) const {
    // Both results are taken before they are combined, so a failure in the common lines does not
    // keep the action line from being written.
    const bool common = Filter::write_settings(stream);
    const bool action = write_setting(stream, "action", action_.to_text());
    types_.write(stream, "content_type");
    return common && action;
}

const FilterRegistrar ContentTypeFilter::register_class(ContentTypeFilter::kTypeName,
                                                        ContentTypeFilter::create);

void ContentTypeRequestInstance::process(HttpRequest&) {
    // Before the response, the kind is the one the URL's extension names.
    const ContentType kind = context().response_content_kind();
    // The kind any singles out no type, so such a request goes out and the response instance
    // decides.
    if (kind != content_type::any && filter_.types().accepts_kind(kind)) apply_action(filter_.action());
}

void ContentTypeResponseInstance::process(HttpResponse&) {
    const MimeTypeList& types = filter_.types();
    if (types.contains(response_mime_type()) || types.contains_type_of(context().response_content_type()))
        apply_action(filter_.action());
}

ContentTypeHtmlInstance::ContentTypeHtmlInstance(const ContentTypeFilter& filter, RequestContext& context)
    : HtmlFilterInstance(&filter, &context),
      action_(filter.action()),
      types_(filter.types()),
      scope_(filter.scope()) {
    // The tags next_token acts on; param and embed matter only inside an object, where
    // flash_object reads them itself.
    passing_.look_at_tag("img");
    passing_.look_at_tag("script");
    passing_.look_at_tag("object");
    set_passing(&passing_);
}

bool ContentTypeHtmlInstance::next_token(HtmlTokenPtr& out) {
    // A tag taken out of the page gives its place to the next token, which is looked at
    // as any other.
    for (;;) {
        if (!read_token(out)) return false;
        if (!out || !out->is_tag()) return true;
        auto& tag = static_cast<HtmlTag&>(*out);
        const std::string_view name = tag.name();
        if (name == "img") {
            image(tag);
        } else if (name == "script") {
            if (script(tag) == Outcome::keep) return true;
            discard_token(out);
            continue;
        } else if (name == "object" && tag.is_start_tag() && types_.accepts_kind(content_type::flash) &&
                   contains_ignore_case(attribute_value(tag, "classid"), kFlashClassId)) {
            // The object tag is queued first so that tokens read ahead line up behind it. The
            // reference tag stays valid, as the move hands over the pointer and not the tag, but
            // only until the queue is cleared.
            queue_token(std::move(out));
            if (flash_object(tag) == Outcome::drop) continue;
            // The object tag comes back out, and the tokens read ahead stay queued to follow it.
            pop_queued(out);
        }
        return true;
    }
}

Url ContentTypeHtmlInstance::resolved(std::string_view reference) const {
    // A relative reference needs the page's address: "/ad.js" on a page at "/a/b.html" becomes
    // "/ad.js" on the page's host.
    Url url(reference);
    url.resolve(context().request_url());
    return url;
}

bool ContentTypeHtmlInstance::in_scope(std::string_view reference) const {
    // An empty reference is refused before it can resolve to the page itself, which leaves inline
    // scripts and objects without a movie alone.
    return !reference.empty() && scope_.applies(resolved(reference));
}

void ContentTypeHtmlInstance::point_to(HtmlTag& tag, std::string_view attribute, std::string_view target) const {
    // Taken before the change, because set_attribute alters the tag in place and the log needs
    // both forms.
    const std::string before = tag.to_string();
    tag.set_attribute(attribute, context().absolute_admin_url(target), '"');
    log_action("changed", before, "to", tag.to_string());
}

void ContentTypeHtmlInstance::image(HtmlTag& tag) const {
    const std::string src = attribute_value(tag, "src");
    if (src.empty()) return;
    const Url url = resolved(src);
    // The type by the extension of the path, which a query after it does not hide.
    if (!scope_.applies(url) || (!types_.accepts_kind(content_type::image_any) &&
                                 !types_.accepts_kind(content_type_from_path(url.path()))))
        return;
    // Either way only src changes and the tag stays in the page.
    const std::string target = action_.is_redirect() ? image_null_object(action_.url(), false) : "null.gif";
    point_to(tag, "src", target);
}

ContentTypeHtmlInstance::Outcome ContentTypeHtmlInstance::script(HtmlTag& tag) const {
    if (!types_.accepts_kind(content_type::javascript) || !tag.is_start_tag()) return Outcome::keep;
    // A script without a language attribute counts as JavaScript. "JavaScript1.2" matches by its
    // beginning, while "VBScript" is kept.
    if (tag.has_attribute("language") && !starts_with_ignore_case(tag.attribute("language"), "javascript"))
        return Outcome::keep;
    if (!in_scope(attribute_value(tag, "src"))) return Outcome::keep;
    // The redirect serves scripts only when is_in_domain accepts its URL for "js"; otherwise the
    // tag is dropped just as without a redirect.
    if (action_.is_redirect() && is_in_domain(action_.url(), "js")) {
        point_to(tag, "src", action_.url());
        return Outcome::keep;
    }
    // The start tag goes; the script's text and its end tag stay, so the page's structure
    // does not change.
    log_action("deleted", tag.to_string());
    return Outcome::drop;
}

ContentTypeHtmlInstance::Outcome ContentTypeHtmlInstance::flash_object(const HtmlTag& object) {
    // A self-closed object has no content in which a movie could be named.
    if (object.form() == HtmlTag::self_closed_form) return Outcome::keep;
    const bool replace = action_.is_redirect() && is_in_domain(action_.url(), "swf");
    std::string movie;
    // What waits in the queue is bounded by the tokens looked through and the budget.
    HoldBackBudget budget;
    budget.count(object);
    // The count is raised in the body, because a read that yields no token must not use up the
    // scan.
    for (int seen = 0; seen < kObjectScan;) {
        HtmlTokenPtr token;
        if (!read_token(token)) break;
        if (!token) continue;
        ++seen;
        const bool within = budget.count(*token);
        if (token->is_tag()) {
            auto& tag = static_cast<HtmlTag&>(*token);
            const std::string_view name = tag.name();
            if (name == "object") {
                // Queued before the decision, so a drop removes this tag with the rest and a keep
                // leaves it in its place.
                queue_token(std::move(token));
                if (replace || !in_scope(movie)) return Outcome::keep;
                // The text is copied first, as object refers to a tag in the queue and must not be
                // used after clear_queue.
                const std::string text = object.to_string();
                clear_queue();
                log_action("deleted", text);
                return Outcome::drop;
            }
            // The movie is the first one named, by a param named exactly "movie" or an embed.
            const bool param = name == "param" && tag.attribute("name") == "movie";
            // A param with an empty value leaves movie empty, so a later param or embed can still
            // name it; once it is set, further ones pass unchanged.
            if (movie.empty() && (param || name == "embed")) {
                const std::string_view attribute = param ? "value" : "src";
                movie = attribute_value(tag, attribute);
                if (replace && in_scope(movie)) point_to(tag, attribute, action_.url());
            }
        }
        // The token that exceeds the budget is queued before the loop ends, or it would be lost
        // from the page.
        queue_token(std::move(token));
        if (!within) break;
    }
    return Outcome::keep;
}

}  // namespace kelp

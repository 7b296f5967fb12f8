/*
 * Rewrites a page's tokens as they stream through next_token, which hands each looked-at token to
 * a handler by its tag name. Link and script tags leave state behind (the open link's target,
 * being inside a script) that later images, objects and script texts are judged by, so tokens must
 * be handled in page order. The handlers apply the map exception, the size rule, the same-domain
 * exception and the image scope as far as each applies, then change the token or put another in
 * its place. Flash objects are first collected in the output queue, since the movie's URL may come
 * only from inside the element.
 */
#include "filters/image_html_instance.h"

#include "filtering/chains/token_hold_back.h"
#include "filtering/core/null_objects.h"
#include "filtering/html/html_tag.h"
#include "filters/image_action.h"
#include "filters/image_filter.h"
#include "filters/image_map_pages.h"
#include "foundation/text/numbers.h"
#include "foundation/text/strings.h"
#include "foundation/url/host_name.h"

namespace kelp {

namespace {

// An attribute's value; empty when it is missing or a bare name.
std::string value_of(const HtmlTag& tag, std::string_view name) {
    // A bare attribute yields the marker no_value, which must not be taken for a URL or a number.
    std::string value = tag.attribute(name);
    if (value == HtmlTag::no_value) value.clear();
    return value;
}

bool is_end_tag(const HtmlToken& token, std::string_view name) {
    if (!token.is_tag()) return false;
    const auto& tag = static_cast<const HtmlTag&>(token);
    return tag.form() == HtmlTag::end_form && tag.name() == name;
}

// The tags the stage looks at; the others, and texts outside scripts, pass it.
const PassingTokens& passing_tags() {
    static const PassingTokens passing = [] {
        PassingTokens tokens;
        for (std::string_view name : {"map", "img", "iframe", "a", "script", "object"})
            tokens.look_at_tag(name);
        return tokens;
    }();
    return passing;
}

const PassingTokens& passing_tags_and_texts() {
    // Built once and kept for the life of the program, as set_passing is given a pointer to it.
    static const PassingTokens passing = [] {
        PassingTokens tokens = passing_tags();
        tokens.look_at_texts();
        return tokens;
    }();
    return passing;
}

// The quoted text that begins at `at` (a double quote or an apostrophe there), without its
// quotes; false when no quote opens there or none closes it.
bool quoted_at(std::string_view text, std::size_t at, std::string_view& quoted) {
    // The closing quote must be of the same kind as the opening one. In src="b.gif" with at = 4,
    // the end is found at 10 and the five characters from 5 on are returned.
    if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return false;
    const std::size_t end = text.find(text[at], at + 1);
    if (end == std::string_view::npos) return false;
    quoted = text.substr(at + 1, end - at - 1);
    return true;
}

}  // namespace

// The settings are copied, so the stage works on its own values. The initializer of
// checks_script_texts_ reads size_rule_, keep_maps_ and action_, and members are initialized in
// declaration order, so it must stay declared after them.
ImageHtmlInstance::ImageHtmlInstance(const ImageFilter& filter, RequestContext& context)
    : HtmlFilterInstance(&filter, &context),
      size_rule_(filter.settings().size_rule),
      keep_maps_(filter.settings().keep_maps),
      keep_same_domain_(filter.settings().keep_same_domain),
      image_scope_(filter.settings().image_scope),
      action_(filter.settings().action),
      checks_script_texts_(!keep_maps_ && action_.kind() == kImageDelete && size_rule_.accepts_every_size()),
      page_(context.request_url()) {
    set_passing(&passing_tags());
}

bool ImageHtmlInstance::next_token(HtmlTokenPtr& out) {
    if (!read_token(out)) return false;
    // A successful read may still leave the pointer empty, so it is tested before each use.
    if (out && out->is_text()) {
        if (in_script_ && checks_script_texts_) check_script_text(static_cast<HtmlText&>(*out));
    } else if (out && out->is_tag()) {
        const std::string_view name = static_cast<const HtmlTag&>(*out).name();
        if (name == "map")
            touch_page();
        else if (name == "img" || name == "iframe")
            image_tag(out, name == "iframe");
        else if (name == "a")
            link_tag(static_cast<const HtmlTag&>(*out));
        else if (name == "script")
            script_tag(out);
        else if (name == "object")
            object_tag(out);
    }
    // Chosen after the handlers have run, because a script tag may just have changed in_script_;
    // the choice holds for the next read.
    set_passing(in_script_ && checks_script_texts_ ? &passing_tags_and_texts() : &passing_tags());
    return true;
}

void ImageHtmlInstance::touch_page() const { image_map_pages().touch(page_.to_text()); }

Url ImageHtmlInstance::resolved(std::string_view reference) const {
    Url url(reference);
    url.resolve(page_);
    return url;
}

bool ImageHtmlInstance::same_domain_as_page(const Url& url) const {
    return same_base_domain(page_.host(), url.host());
}

std::string ImageHtmlInstance::link_icon() const {
    return "<img src=\"" + context().absolute_admin_url("link.gif") + "\" border=0>";
}

// An img tag turned into the null image still has text and is logged as changed; "deleted" is for
// replacements that leave nothing.
void ImageHtmlInstance::log_change(std::string_view old_text, std::string_view new_text) const {
    if (new_text.empty())
        log_action("deleted", old_text);
    else
        log_action("changed", old_text, "to", new_text);
}

void ImageHtmlInstance::check_script_text(HtmlText& text) {
    const std::string_view script = text.text();
    if (script.size() > max_script_text) return;
    std::string_view candidate;
    const std::size_t http = script.find("http://");
    if (http != std::string_view::npos && http >= 2 &&
        (script[http - 1] == '"' || script[http - 1] == '\'')) {
        const std::size_t end = script.find(script[http - 1], http);
        if (end != std::string_view::npos && script_reference_filtered(script.substr(http, end - http))) {
            text.set_text({});
            return;
        }
    }
    const std::size_t write = find_ignore_case(script, 0, "document.write");
    if (write == npos) return;
    // The offsets skip what was just matched: 14 is the length of "document.write", and 5 covers
    // the tag's opening plus one character. With the tag at 16, "src=" is sought from 21, and if
    // found there its quote is expected at 25.
    const std::size_t img = find_ignore_case(script, write + 14, "<img");
    if (img == npos) return;
    const std::size_t src = find_ignore_case(script, img + 5, "src=");
    if (src != npos && quoted_at(script, src + 4, candidate) && script_reference_filtered(candidate))
        text.set_text({});
}

// Logs the deletion as part of the decision, so call it only where a true result leads to emptying
// the text. No size is tested, because script texts are checked only when the rule accepts every
// size.
bool ImageHtmlInstance::script_reference_filtered(std::string_view candidate) const {
    const Url url = resolved(candidate);
    if (keep_same_domain_ && same_domain_as_page(url)) return false;
    if (!image_scope_.applies(url)) return false;
    log_action("deleted", "script referencing " + std::string(candidate));
    return true;
}

void ImageHtmlInstance::image_tag(HtmlTokenPtr& out, bool iframe) {
    auto& tag = static_cast<HtmlTag&>(*out);
    if (tag.has_attribute("usemap") || tag.has_attribute("ismap")) {
        // Entered even when this filter does not keep maps, since the page set is shared and
        // another filter may. Without keep_maps_ the image goes on to the tests below.
        touch_page();
        if (keep_maps_) return;
    }
    const std::string src = value_of(tag, "src");
    if (src.empty()) return;
    const Url image = resolved(src);
    // The proxy's own objects are never filtered, so a page filtered twice stays as it was.
    if (context().is_addressed_to_proxy(image)) return;
    bool same = same_domain_as_page(image);
    if (size_rule_.needs_size()) {
        // An image whose tag tells no size stays in the page when the rule needs one.
        const std::optional<ImageSize> size = image_size_from_tag(tag);
        if (!size || !size_rule_.matches(*size)) return;
    }
    // A link around the image can count against it in two ways: a target in another domain ends
    // the same-domain exception, and a target in the image scope is enough even if the image's own
    // URL is not. javascript: targets name no location and are ignored.
    bool link_in_scope = false;
    if (in_link_ && !starts_with_ignore_case(link_target_, "javascript:")) {
        const Url link = resolved(link_target_);
        if (!same_domain_as_page(link)) same = false;
        link_in_scope = image_scope_.applies(link);
    }
    if (keep_same_domain_ && same) return;
    if (!link_in_scope && !image_scope_.applies(image)) return;

    const bool replace = action_.kind() == kImageReplace;
    // Taken before the tag is edited in place, for the log and for the comparison at the end.
    const std::string old_text = tag.to_string();
    if (iframe) {
        // A frame is replaced by a fresh tag with just these two attributes, so its source must be
        // an HTML object and not an image; deleting passes an empty URL.
        auto frame = std::make_unique<HtmlTag>("iframe", false);
        frame->set_attribute(
            "src", context().absolute_admin_url(replacement_or_null_html(replace ? action_.url() : "")), '"');
        frame->set_attribute("frameborder", "0", '"');
        log_change(old_text, frame->to_string());
        out = std::move(frame);
        return;
    }
    if (replace) {
        tag.set_attribute("src", context().absolute_admin_url(image_null_object(action_.url(), false)), '"');
    } else {
        // A linked image leaves the link icon behind it, so the link stays visible.
        if (in_link_ && tag.attribute("width") != "1") queue_token(std::make_unique<HtmlText>(link_icon()));
        // The width may be set only after the link icon test above, which reads the page's own
        // value; set earlier, it would suppress the icon for linked images.
        tag.set_attribute("src", context().absolute_admin_url("null.gif"), '"');
        tag.set_attribute("width", "1", '"');
        tag.set_attribute("height", "1", '"');
        tag.set_attribute("border", "0", '"');
    }
    const std::string new_text = tag.to_string();
    if (new_text != old_text) log_change(old_text, new_text);
}

void ImageHtmlInstance::link_tag(const HtmlTag& tag) {
    if (tag.form() == HtmlTag::end_form) {
        in_link_ = false;
        return;
    }
    // An anchor without href, such as a named one, leaves an open link as it is; an empty href
    // ends it.
    if (!tag.has_attribute("href")) return;
    link_target_ = value_of(tag, "href");
    in_link_ = !link_target_.empty();
}

void ImageHtmlInstance::script_tag(HtmlTokenPtr& out) {
    const auto& tag = static_cast<const HtmlTag&>(*out);
    if (!tag.is_start_tag()) {
        in_script_ = false;
        return;
    }
    // A self-closed script has no end tag to wait for; treating it as open would make the
    // following page text count as script.
    const bool self_closed = tag.closes_element();
    in_script_ = !self_closed;
    const std::string src = value_of(tag, "src");
    if (src.empty()) return;
    if (size_rule_.needs_size()) {
        const std::optional<ImageSize> size = image_size_from_url_text(src);
        if (!size || !size_rule_.matches(*size)) return;
    }
    const Url script = resolved(src);
    if (keep_same_domain_ && same_domain_as_page(script)) return;
    if (!image_scope_.applies(script)) return;

    // The tag refers into the token, so it must be logged before the token is discarded.
    log_action("deleted", tag.to_string());
    discard_token(out);
    // What the element holds goes as it is read: nothing of it is kept.
    if (!self_closed) {
        HtmlTokenPtr next;
        // Stops at the end tag or when no more tokens can be read; an empty token is passed over.
        while (read_token(next) && !(next && is_end_tag(*next, "script"))) {
        }
    }
    // The loop has consumed the end tag, so script_tag will not see it and the state is cleared
    // here.
    in_script_ = false;
    out = std::make_unique<HtmlText>();
}

void ImageHtmlInstance::give_out_object(HtmlTokenPtr& out) { pop_queued(out); }

void ImageHtmlInstance::object_tag(HtmlTokenPtr& out) {
    const auto& tag = static_cast<const HtmlTag&>(*out);
    if (!tag.is_start_tag()) return;
    // Either sign is enough, a class id containing this fragment or a type containing "shockwave";
    // other objects are left alone.
    if (!contains_ignore_case(value_of(tag, "classid"), "D27CDB6E") &&
        !contains_ignore_case(value_of(tag, "type"), "shockwave"))
        return;
    // What is needed from the tag is read now, because the token is moved into the queue below.
    const std::string old_text = tag.to_string();
    std::string movie = value_of(tag, "data");
    ImageSize size{parse_int(value_of(tag, "width"), 0), parse_int(value_of(tag, "height"), 0)};
    const bool uses_map = tag.has_attribute("usemap");
    const bool self_closed = tag.closes_element();

    // The element waits in the output queue until its end, within the hold-back budget.
    HoldBackBudget budget;
    budget.count(*out);
    queue_token(std::move(out));
    // Counts open objects so that a nested one does not end the element early: an inner start
    // makes it 2, the inner end 1 and the outer end 0.
    int depth = 1;
    HtmlTokenPtr next;
    while (!self_closed && depth > 0 && read_token(next)) {
        if (!next) continue;
        if (next->is_tag()) {
            const auto& inner = static_cast<const HtmlTag&>(*next);
            const std::string_view name = inner.name();
            if (inner.is_start_tag()) {
                if (name == "object") {
                    ++depth;
                } else if (name == "param" && equals_ignore_case(value_of(inner, "name"), "movie")) {
                    // A movie param overrides the object's data attribute, while an embed's src
                    // serves only when no URL is known yet. The embed also supplies the size if
                    // the object gave no valid one.
                    movie = value_of(inner, "value");
                } else if (name == "embed" && movie.empty()) {
                    movie = value_of(inner, "src");
                    if (!size.is_valid()) size = image_size_from_tag(inner).value_or(ImageSize{});
                }
            } else if (name == "object") {
                --depth;
            }
        }
        // Counted before the move, which empties next. The token that exceeds the budget is queued
        // as well, so nothing is lost when the element is given out.
        const bool within = budget.count(*next);
        queue_token(std::move(next));
        // Past the budget the element goes on unchanged; what follows is read as any page.
        if (!within) return give_out_object(out);
    }

    if (uses_map) {
        touch_page();
        if (keep_maps_) return give_out_object(out);
    }
    const Url movie_url = resolved(movie);
    if ((keep_same_domain_ && same_domain_as_page(movie_url)) ||
        (size_rule_.needs_size() && !size_rule_.matches(size)) || !image_scope_.applies(movie_url))
        return give_out_object(out);

    // From here the element is filtered: the held tokens are dropped, and a single new token
    // stands for all of them.
    clear_queue();
    if (action_.kind() == kImageReplace) {
        auto image = std::make_unique<HtmlTag>("img", false);
        image->set_attribute("src", context().absolute_admin_url(image_null_object(action_.url(), false)),
                             '"');
        out = std::move(image);
    } else {
        // Inside a link the icon keeps something to click on; elsewhere the empty text makes
        // log_change report a deletion.
        out = std::make_unique<HtmlText>(in_link_ ? link_icon() : std::string());
    }
    log_change(old_text, out->to_string());
}

}  // namespace kelp

/*
 * Holds one filter's settings, moves them between keys, saved lines and the form, and decides per
 * request which stages take part. The request and body stages know the page as the referrer and
 * share one test for it; the HTML stage is chosen by the page's own URL and applies the exceptions
 * itself to the elements it meets. Keys change the settings in place, so their order matters where
 * one appends to or overwrites what another has set.
 */
#include "filters/image_filter.h"

#include "filtering/scope/include_exclude_editor.h"
#include "filters/image_action.h"
#include "filters/image_html_instance.h"
#include "filters/image_map_pages.h"
#include "filters/image_stages.h"
#include "foundation/html/html_widgets.h"
#include "foundation/text/numbers.h"
#include "foundation/text/strings.h"
#include "foundation/url/host_name.h"

namespace kelp {

std::unique_ptr<Filter> ImageFilter::create() { return std::make_unique<ImageFilter>(); }

std::unique_ptr<Filter> ImageFilter::clone() const { return std::make_unique<ImageFilter>(*this); }

void ImageFilter::reset() {
    Filter::reset();
    settings_.size_rule = ImageSizeRule{};
    settings_.size_rule.min_width = 0;
    settings_.size_rule.min_height = 0;
    // A browser sends nothing for an unticked check box, so both exceptions have to start as false
    // for a form without them to mean "off". This differs from a newly made ImageSettings, where
    // keep_same_domain is true.
    settings_.keep_maps = false;
    settings_.keep_same_domain = false;
    settings_.image_scope.clear();
    settings_.action = BlockAction(kImageDelete, "");
}

bool ImageFilter::acts_on_referred_image(RequestContext& context) const {
    const Url referrer = context.referrer_url();
    // The lookup compares texts exactly, so it relies on the referrer giving the same text as the
    // page URL that the HTML stage entered. An image asked for before its page's map has been seen
    // is not spared.
    if (settings_.keep_maps && image_map_pages().contains(referrer.to_text())) return false;
    const Url image = context.request_url();
    if (settings_.keep_same_domain && same_base_domain(referrer.host(), image.host())) return false;
    return scope().applies(referrer) && settings_.image_scope.applies(image);
}

std::unique_ptr<HttpRequestFilterInstance> ImageFilter::create_request_instance(
    RequestContext& context) const {
    // A rule that depends on the size cannot be decided from the request; such images are left to
    // the body stage, which sees the data.
    if (!settings_.size_rule.accepts_every_size()) return nullptr;
    if (!url_has_image_extension(context.request_url()) || !acts_on_referred_image(context)) return nullptr;
    return std::make_unique<ImageRequestInstance>(*this, context);
}

std::unique_ptr<HtmlFilterInstance> ImageFilter::create_html_instance(RequestContext& context) const {
    // Here the request is for the page itself, so the filter's scope is matched against the
    // request's URL and not against the referrer as in the other two stages.
    if (!scope().applies(context.request_url())) return nullptr;
    return std::make_unique<ImageHtmlInstance>(*this, context);
}

std::unique_ptr<RawFilterInstance> ImageFilter::create_raw_instance(RequestContext& context) const {
    if (!acts_on_referred_image(context)) return nullptr;
    return std::make_unique<ImageRawInstance>(*this, context);
}

bool ImageFilter::set(std::string_view key, std::string_view value) {
    ImageSizeRule& rule = settings_.size_rule;
    // Saved settings carry both minimums in this one key, while the form sends min_width and
    // min_height; they end in the same two fields, and the later key wins.
    if (key == "min_size") {
        ImageSize size;
        size.parse(value);
        rule.min_width = size.width;
        rule.min_height = size.height;
    } else if (key == "min_width") {
        rule.min_width = parse_int(value, 0);
    } else if (key == "min_height") {
        rule.min_height = parse_int(value, 0);
    } else if (key == "min_ratio") {
        rule.min_ratio = parse_double(value, 0);
    } else if (key == "size") {
        rule.sizes.emplace_back().parse(value);
    } else if (key == "size_list") {
        // Lines are appended to the sizes already held, and blank ones are skipped: "88x31", an
        // empty line and "468x60" add two sizes. Nothing here clears the list; reset() does.
        std::size_t at = 0;
        std::string line;
        while (next_line(value, at, line)) {
            const std::string size = trim(line);
            if (!size.empty()) rule.sizes.emplace_back().parse(size);
        }
    } else if (key == "size_match") {
        rule.mode = size_match_from_text(value, SizeMatch::any);
    } else if (key == "keep_maps") {
        settings_.keep_maps = parse_bool(value, false);
    } else if (key == "keep_same_domain") {
        settings_.keep_same_domain = parse_bool(value, false);
    } else if (key == "action") {
        // This replaces the whole action, URL included. A redirect_to has to come after it, as it
        // does in the form, or its URL is lost.
        settings_.action = parse_image_action(value);
    } else if (key == "redirect_to") {
        settings_.action.set_url(value);
    } else if (key == "src_include") {
        settings_.image_scope.add_include(value);
    } else if (key == "src_exclude") {
        settings_.image_scope.add_exclude(value);
    } else if (key == "src_include_list") {
        settings_.image_scope.set_include_text(value);
    } else if (key == "src_exclude_list") {
        settings_.image_scope.set_exclude_text(value);
    } else {
        return Filter::set(key, value);
    }
    return true;
}

bool ImageFilter::write_settings(Stream& stream) const {
    const ImageSizeRule& rule = settings_.size_rule;
    // In these lines the write stands to the left of "&& ok", so a failed one does not stop the
    // later ones from being tried, yet the result stays false.
    bool ok = Filter::write_settings(stream);
    ok = write_setting(stream, "size_match", size_match_text(rule.mode)) && ok;
    ok = write_setting(stream, "min_size", ImageSize{rule.min_width, rule.min_height}.to_text()) && ok;
    ok = write_setting_double(stream, "min_ratio", rule.min_ratio) && ok;
    ok = write_setting_bool(stream, "keep_maps", settings_.keep_maps) && ok;
    ok = write_setting_bool(stream, "keep_same_domain", settings_.keep_same_domain) && ok;
    // Reading a "size" line back appends, so loading these lines into a filter that already holds
    // sizes would add to them.
    for (const ImageSize& size : rule.sizes) ok = write_setting(stream, "size", size.to_text()) && ok;
    ok = write_setting(stream, "action", image_action_text(settings_.action)) && ok;
    return settings_.image_scope.write_settings(stream, "src_include", "src_exclude") && ok;
}

std::string ImageFilter::settings_form() const {
    std::string html = Filter::settings_form();
    html += include_exclude_editor("Image/link URL", "src_", settings_.image_scope);
    html += "<br>\r\n" + size_rule_form() + "<br>\r\n";
    html += image_action_form("Image block mode", "action", settings_.action);
    return html;
}

// One size per line is the form in which "size_list" takes them back from the text area.
std::string ImageFilter::sizes_text() const {
    std::string text;
    for (const ImageSize& size : settings_.size_rule.sizes) text += size.to_text() + "\r\n";
    return text;
}

std::string ImageFilter::size_rule_form() const {
    const ImageSizeRule& rule = settings_.size_rule;
    std::string html = "Size match mode:<br>\r\n<table border=0 cellspacing=0 cellpadding=0>\r\n<tr><td>";
    html += html_radio("Any", "size_match", "any", rule.mode == SizeMatch::any);
    html += "</td><td>&nbsp;</td></tr>\r\n<tr><td>";
    html += html_radio("Min. size & ratio:", "size_match", "min", rule.mode == SizeMatch::min);
    html += "</td><td>&nbsp;</td><td>";
    html += html_text_input("", "min_width", format_int(rule.min_width), 4, false);
    html += " x ";
    html += html_text_input("", "min_height", format_int(rule.min_height), 4, false);
    html += "&nbsp;&nbsp;";
    html += html_text_input("W/H", "min_ratio", format_double(rule.min_ratio, 0, 0), 6, false);
    html += "</td></tr>\r\n<tr valign=\"top\"><td>";
    html += html_radio("Exact, one of:", "size_match", "exact", rule.mode == SizeMatch::exact);
    html += "</td><td>&nbsp;</td><td>";
    html += html_textarea("", "size_list", sizes_text(), 0, 9);
    html += "</td><tr>\r\n</table>\r\n";
    html += html_checkbox("Keep images from the same domain", "keep_same_domain", "true",
                          settings_.keep_same_domain);
    html += "<br>\r\n";
    html += html_checkbox("Keep image maps", "keep_maps", "true", settings_.keep_maps);
    html += "<br>\r\n";
    return html;
}

// Constructed during static initialization, it pairs the type name with create, so no other code
// here has to name the class to register it.
const FilterRegistrar ImageFilter::register_class(ImageFilter::kTypeName, ImageFilter::create);

}  // namespace kelp

// The Image Filter: images, inline frames, Flash movies and the scripts that load them are
// removed or replaced by a picture of the administrator's choice when the image's URL lies
// in the filter's image scope and its size satisfies the size rule; images from the page's
// own domain and those of pages that use image maps can be spared. The filter's own scope
// is matched against the page that shows or refers to the image, the image scope against
// the image's URL. The stages that act are in image_stages.h and image_html_instance.h.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "filtering/core/block_action.h"
#include "filtering/core/filter.h"
#include "filtering/manager/filter_registrar.h"
#include "filtering/scope/scope.h"
#include "filters/image_size_rules.h"

namespace kelp {

// What the stages copy from their filter when they are made.
struct ImageSettings {
    ImageSizeRule size_rule;
    bool keep_maps = false;
    bool keep_same_domain = true;
    Scope image_scope;   // includes "*"; shared until one side changes
    BlockAction action;  // delete, no URL
};

class ImageFilter : public Filter {
public:
    static constexpr std::string_view kTypeName = "Image Filter";

    static std::unique_ptr<Filter> create();
    std::string_view type_name() const override { return kTypeName; }
    std::unique_ptr<Filter> clone() const override;
    // The common reset; then any size from 0 by 0, no same-domain or map exceptions, no
    // image URL in scope and delete.
    void reset() override;

    // Only when every size is filtered (nothing tells the size before the image comes), the
    // request names a .jpg, .gif, .bmp or .swf, and neither exception spares it; then the
    // request is redirected to the null object or the replacement.
    std::unique_ptr<HttpRequestFilterInstance> create_request_instance(
        RequestContext& context) const override;
    // When the page's scope applies; the page's images, frames, movies and scripts.
    std::unique_ptr<HtmlFilterInstance> create_html_instance(RequestContext& context) const override;
    // When neither exception spares the body and both scopes apply; the body, when it is an
    // image or an animation of a filtered size, is redirected.
    std::unique_ptr<RawFilterInstance> create_raw_instance(RequestContext& context) const override;

    // The common form, the image scope's editor ("src_include_list", "src_exclude_list"),
    // the size rule and the action.
    std::string settings_form() const override;
    // The size rule's keys ("size_match", "min_size", "min_width", "min_height",
    // "min_ratio", "size", "size_list"), "keep_maps", "keep_same_domain", "action",
    // "redirect_to" and the image scope's ("src_include", "src_exclude" and their
    // "_list" forms); any other key is a common one.
    bool set(std::string_view key, std::string_view value) override;
    // The common lines, then "size_match", "min_size", "min_ratio", "keep_maps",
    // "keep_same_domain", one "size" line per exact size, "action" and the image scope.
    bool write_settings(Stream& stream) const override;

    // The size part of the form: the mode's radio buttons with the minimum size and ratio
    // and the exact sizes, and the two exceptions' check boxes.
    std::string size_rule_form() const;
    // Every exact size as "WxH" and CR LF.
    std::string sizes_text() const;

    const ImageSettings& settings() const { return settings_; }

    static const FilterRegistrar register_class;

private:
    // Whether the exceptions and both scopes let a stage act on the request's image: the
    // referrer's page uses no image map (with keep_maps), the image is not from the
    // referrer's domain (with keep_same_domain), the page and the image are in scope.
    bool acts_on_referred_image(RequestContext& context) const;

    ImageSettings settings_;
};

}  // namespace kelp

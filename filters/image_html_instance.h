// The Image Filter's HTML stage: img and iframe tags, Flash object elements and the
// scripts that load images are rewritten to show the proxy's null objects or the filter's
// replacement, when the image's URL (or the target of the link around it) lies in the
// image scope and its size, as far as the page tells it, satisfies the rule. Pages that
// show image maps are entered into the image-map page set as they pass.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "filtering/chains/html_filter_instance.h"
#include "filtering/core/block_action.h"
#include "filtering/scope/scope.h"
#include "filters/image_size_rules.h"
#include "foundation/url/url.h"

namespace kelp {

class HtmlTag;
class HtmlText;
class ImageFilter;

class ImageHtmlInstance : public HtmlFilterInstance {
public:
    // Longer texts of a script are not looked at for image URLs.
    static constexpr std::size_t max_script_text = 2000;

    ImageHtmlInstance(const ImageFilter& filter, RequestContext& context);

    bool next_token(HtmlTokenPtr& out) override;

private:
    // A script's text that names an image in scope, in a quoted "http://" URL or in a
    // document.write of an img tag, is emptied.
    void check_script_text(HtmlText& text);
    bool script_reference_filtered(std::string_view candidate) const;
    void image_tag(HtmlTokenPtr& out, bool iframe);
    void link_tag(const HtmlTag& tag);
    // A script element loading from a filtered URL goes whole: out becomes an empty text.
    void script_tag(HtmlTokenPtr& out);
    // A Flash object element (with what it holds, up to the hold-back budget) is replaced.
    void object_tag(HtmlTokenPtr& out);
    // The object's tokens, held in the output queue, go on unchanged: out takes the first.
    void give_out_object(HtmlTokenPtr& out);

    // The page's URL in the image-map page set.
    void touch_page() const;
    Url resolved(std::string_view reference) const;
    bool same_domain_as_page(const Url& url) const;
    std::string link_icon() const;
    void log_change(std::string_view old_text, std::string_view new_text) const;

    ImageSizeRule size_rule_;
    bool keep_maps_;
    bool keep_same_domain_;
    Scope image_scope_;
    BlockAction action_;
    // The texts of scripts are looked at only while deleting every size without the
    // image-map exception.
    bool checks_script_texts_;

    Url page_;
    bool in_link_ = false;
    std::string link_target_;
    bool in_script_ = false;
};

}  // namespace kelp

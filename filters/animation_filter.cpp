#include "filters/animation_filter.h"

#include "filtering/content/gif_loops.h"
#include "filtering/content/image_size.h"
#include "filtering/scope/include_exclude_editor.h"

namespace kelp {

std::unique_ptr<Filter> AnimationFilter::create() { return std::make_unique<AnimationFilter>(); }

std::unique_ptr<Filter> AnimationFilter::clone() const { return std::make_unique<AnimationFilter>(*this); }

void AnimationFilter::reset() {
    Filter::reset();
    image_scope_.clear();
}

std::unique_ptr<RawFilterInstance> AnimationFilter::create_raw_instance(RequestContext& context) const {
    if (!is_image_mime_text(context.response_content_type())) return nullptr;
    if (!scope().applies(context.referrer_url()) || !image_scope_.applies(context.request_url())) return nullptr;
    return std::make_unique<AnimationRawInstance>(*this, context);
}

std::string AnimationFilter::settings_form() const {
    return Filter::settings_form() + include_exclude_editor("Image URL", "src_", image_scope_);
}

bool AnimationFilter::set(std::string_view key, std::string_view value) {
    if (Filter::set(key, value)) return true;
    if (key == "src_include") {
        image_scope_.add_include(value);
    } else if (key == "src_exclude") {
        image_scope_.add_exclude(value);
    } else if (key == "src_include_list") {
        image_scope_.set_include_text(value);
    } else if (key == "src_exclude_list") {
        image_scope_.set_exclude_text(value);
    } else {
        return false;
    }
    return true;
}

bool AnimationFilter::write_settings(Stream& stream) const {
    const bool common = Filter::write_settings(stream);
    return image_scope_.write_settings(stream, "src_include", "src_exclude") && common;
}

const FilterRegistrar AnimationFilter::register_class(AnimationFilter::kTypeName, AnimationFilter::create);

bool AnimationRawInstance::buffered_enough() const {
    // A GIF without the extension is held up to the limit, for it may come later.
    const std::string& start = buffer();
    if (start.size() >= 3 && !start.starts_with("GIF")) return true;
    return gif_loop_count(start).has_value();
}

void AnimationRawInstance::transform() {
    // Only a GIF is changed: the bytes of another image may hold the extension's by chance.
    // A record of the filter, the user and the image, without a key-value line.
    if (buffer().starts_with("GIF") && disable_gif_loop(buffer())) log_action("", "");
}

}  // namespace kelp

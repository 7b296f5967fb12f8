#include "filters/image_stages.h"

#include "filtering/content/file_kind.h"
#include "filtering/core/null_objects.h"
#include "filters/image_action.h"
#include "filters/image_filter.h"
#include "foundation/files/paths.h"

namespace kelp {

namespace {

bool names_flash(std::string_view text) { return is_in_domain(text, "swf"); }

}  // namespace

ImageRequestInstance::ImageRequestInstance(const ImageFilter& filter, RequestContext& context)
    : HttpRequestFilterInstance(&filter, &context), action_(filter.settings().action) {}

void ImageRequestInstance::process(HttpRequest&) {
    const bool flash = names_flash(context().request_url().path());
    const bool replace = action_.kind() == kImageReplace;
    redirect(image_null_object(replace ? std::string_view(action_.url()) : std::string_view(), flash));
}

ImageRawInstance::ImageRawInstance(const ImageFilter& filter, RequestContext& context)
    : BufferedRawFilterInstance(&filter, &context, kLimit),
      size_rule_(filter.settings().size_rule),
      action_(filter.settings().action) {}

bool ImageRawInstance::is_image() const {
    const FileKind group = file_kind_group(context().file_kind());
    return group == FileKind::ImageGroup || group == FileKind::AnimationGroup;
}

bool ImageRawInstance::buffered_enough() const {
    if (!is_image() || size_rule_.accepts_every_size()) return true;
    // A size read from the first bytes is the one the whole buffer would give.
    ImageSize size;
    return sniff_image_size(buffer(), size);
}

void ImageRawInstance::transform() {
    if (!is_image()) return;
    if (size_rule_.needs_size()) {
        ImageSize size;
        if (!sniff_image_size(buffer(), size) || !size_rule_.matches(size)) return;
    }
    const bool flash = context().file_kind() == FileKind::Shockwave;
    // A replacement serves only for the same kind of content: a picture for a picture, a
    // movie for a movie; anything else gets the built-in object of the body's kind.
    const bool replace = action_.kind() == kImageReplace && names_flash(action_.url()) == flash;
    redirect(image_null_object(replace ? std::string_view(action_.url()) : std::string_view(), flash));
}

}  // namespace kelp

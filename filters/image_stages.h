// The Image Filter's stages that act on an image itself: the request of an image that a
// page refers to, and the body of a response that is an image or an animation. Both answer
// with a redirect to the proxy's null object or to the filter's replacement.
#pragma once

#include <cstddef>

#include "filtering/chains/http_filter_instance.h"
#include "filtering/chains/raw_filter_instance.h"
#include "filtering/core/block_action.h"
#include "filters/image_size_rules.h"

namespace kelp {

class ImageFilter;

// Redirects the request before anything is fetched: to "null.swf" for a Flash movie,
// "null.gif" for anything else, or the replacement where it suits.
class ImageRequestInstance : public HttpRequestFilterInstance {
public:
    ImageRequestInstance(const ImageFilter& filter, RequestContext& context);

    void process(HttpRequest& request) override;

private:
    BlockAction action_;
};

// Reads the start of an image's body, up to the limit, for its size; an image or animation
// of a size the rule filters is redirected before any of it reaches the client. Reading
// stops as soon as the bytes tell the size (or when no size is needed, or the body is no
// image), so the rest of a body that comes slowly passes as it comes; a body whose size
// the first 8192 bytes do not tell passes unchanged.
class ImageRawInstance : public BufferedRawFilterInstance {
public:
    static constexpr std::size_t kLimit = 8192;

    ImageRawInstance(const ImageFilter& filter, RequestContext& context);

protected:
    bool buffered_enough() const override;
    void transform() override;

private:
    // The detected kind is an image or an animation.
    bool is_image() const;

    ImageSizeRule size_rule_;
    BlockAction action_;
};

}  // namespace kelp

#include "filters/media_grabber.h"

namespace kelp {

std::unique_ptr<Filter> MediaGrabberFilter::create() { return std::make_unique<MediaGrabberFilter>(); }

std::unique_ptr<Filter> MediaGrabberFilter::clone() const {
    return std::make_unique<MediaGrabberFilter>(*this);
}

const FilterRegistrar MediaGrabberFilter::register_class(MediaGrabberFilter::kTypeName,
                                                         MediaGrabberFilter::create);

}  // namespace kelp

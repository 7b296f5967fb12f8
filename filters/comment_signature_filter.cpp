#include "filters/comment_signature_filter.h"

namespace kelp {

std::unique_ptr<Filter> CommentSignatureFilter::create() {
    return std::make_unique<CommentSignatureFilter>();
}

std::unique_ptr<Filter> CommentSignatureFilter::clone() const {
    return std::make_unique<CommentSignatureFilter>(*this);
}

const FilterRegistrar CommentSignatureFilter::register_class(CommentSignatureFilter::kTypeName,
                                                             CommentSignatureFilter::create);

}  // namespace kelp

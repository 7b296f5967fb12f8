// The built-in stages that find out what kind of page a response is before any configured
// filter sees it: the first member of the response-head chain (PICS labels), of the HTML
// chain (rating meta tags) and of the raw body chain (the file kind and the text's
// category, from the first 20480 bytes). The chain builders make one of each per
// transaction, with no filter and the transaction's context.
//
// Until the category engine is built each of them passes everything unchanged: this is
// where its detection goes.
#pragma once

#include <cstddef>

#include "filtering/chains/html_filter_instance.h"
#include "filtering/chains/http_filter_instance.h"
#include "filtering/chains/raw_filter_instance.h"

namespace kelp {

class CategoryDetectHeaderInstance : public HttpResponseFilterInstance {
public:
    explicit CategoryDetectHeaderInstance(RequestContext& context) : HttpResponseFilterInstance(nullptr, &context) {}
};

class CategoryDetectHtmlInstance : public HtmlFilterInstance {
public:
    explicit CategoryDetectHtmlInstance(RequestContext& context) : HtmlFilterInstance(nullptr, &context) {}
};

// The detection looks at the first kLimit bytes of the body (a BufferedRawFilterInstance
// of that limit); until it is built the body passes as it arrives.
class CategoryDetectBodyInstance : public RawFilterInstance {
public:
    static constexpr std::size_t kLimit = 20480;

    explicit CategoryDetectBodyInstance(RequestContext& context) : RawFilterInstance(nullptr, &context) {}
};

}  // namespace kelp

/*
 * Turns a label text into host and category pairs and applies them to a transaction.
 * read_pics_label drives the parser and settles the host for each rating; apply_pics_label then
 * sets the page's category and fills the cache from that list.
 */
#include "filtering/categories/pics_labels.h"

#include "filtering/categories/category_cache.h"
#include "filtering/categories/pics_label_parser.h"
#include "filtering/core/request_context.h"
#include "foundation/log/log.h"
#include "foundation/url/host_name.h"

namespace kelp {

std::vector<PicsRating> read_pics_label(const Url& request_url, std::string_view text) {
    std::vector<PicsRating> ratings;
    const std::string request_host = request_url.host();
    PicsLabelParser parser(request_url, text);
    Url rated;
    std::string category;
    // Ratings that come to severity 0 give an empty category, which ends the loop with nothing
    // added.
    while (parser.next_label(rated, category) && !category.empty()) {
        std::string host = rated.host();
        // A foreign host does not discard the rating; it is recorded for the request's host
        // instead.
        if (host != request_host && !same_base_domain(host, request_host)) host = request_host;
        ratings.push_back(PicsRating{std::move(host), category});
        category.clear();
    }
    return ratings;
}

void apply_pics_label(RequestContext& context, std::string_view text, CategoryCache& cache) {
    for (const PicsRating& rating : read_pics_label(context.request_url(), text)) {
        context.set_content_category(rating.category);
        cache.put(rating.host, rating.category);
        log_debug("PICS-label category: " + rating.category);
    }
}

void apply_pics_label(RequestContext& context, std::string_view text) {
    apply_pics_label(context, text, category_cache());
}

}  // namespace kelp

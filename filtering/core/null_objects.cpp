/*
 * Chooses the object sent in place of blocked content by comparing the kind of the content with
 * the kind that the replacement's path suggests. A replacement of unknown kind gets the benefit of
 * the doubt and is kept.
 */
#include "filtering/core/null_objects.h"

#include "foundation/http/content_type.h"
#include "foundation/url/url.h"

namespace kelp {

std::string replacement_or_null_html(std::string_view replacement) {
    return replacement.empty() ? std::string("null.html") : std::string(replacement);
}

std::string image_null_object(std::string_view replacement, bool flash) {
    if (!replacement.empty()) {
        const ContentType type = content_type_from_path(replacement);
        if (type == content_type::any || is_image_content_type(type)) return std::string(replacement);
    }
    return flash ? "null.swf" : "null.gif";
}

std::string null_object_for(const Url& request_url, std::string_view replacement,
                            std::string_view mime_type) {
    ContentType blocked = content_type_from_mime(mime_type);
    // The path decides only when the MIME type names no kind.
    if (blocked == content_type::any) blocked = content_type_from_path(request_url.path());
    if (!replacement.empty()) {
        const ContentType target = content_type_from_path(replacement);
        if (target == content_type::text_html) return std::string(replacement);
        if (is_image_content_type(blocked) && target != content_type::any && !is_image_content_type(target))
            return "null.gif";
        // A blocked Flash movie with the replacement "a.gif" passes the test above, since both are
        // image types, and becomes "null.swf" here.
        if (blocked == content_type::flash && target != content_type::any && target != blocked)
            return "null.swf";
        return std::string(replacement);
    }
    if (blocked == content_type::text_html) return "null.html";
    return "null." + std::string(content_type_extension(blocked));
}

}  // namespace kelp

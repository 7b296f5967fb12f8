// Which of the proxy's built-in null objects ("null.gif", "null.html", ...) stands in for
// blocked content. The answers are names of the proxy's own objects, which the request
// handler makes absolute URLs of the proxy when it redirects.
#pragma once

#include <string>
#include <string_view>

namespace kelp {

class Url;

// The replacement, or "null.html" when it is empty.
std::string replacement_or_null_html(std::string_view replacement);

// For image and Flash references: a replacement of no known type or of an image type
// (Flash included) is kept; any other, and no replacement at all, gives "null.swf" for
// Flash and "null.gif" otherwise.
std::string image_null_object(std::string_view replacement, bool flash);

// The target of a redirect that blocks the response of the request URL, whose MIME type
// (or, when that names no kind, the URL's extension) tells what it holds. A replacement
// naming an HTML page is always kept; one that does not suit a blocked image or Flash
// movie gives "null.gif" or "null.swf"; any other is kept. Without a replacement: the null
// object of the content's kind ("null.html", "null.jpg", ..., "null.dat" for none).
std::string null_object_for(const Url& request_url, std::string_view replacement, std::string_view mime_type);

}  // namespace kelp

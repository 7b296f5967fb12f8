// Reason texts of the status lines the proxy writes itself.
#pragma once

#include <string_view>

namespace kelp {

// The reason text of a status code: "OK", "Not Found", ... , the empty text
// for 0 and "Unknown error" for a code the table does not hold.
std::string_view status_text(int code);
// The reason written into a status line; the same text as status_text.
std::string_view status_reason(int code);

}  // namespace kelp

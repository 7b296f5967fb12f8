#include "foundation/http/header_field.h"

namespace kelp {

bool is_head_text(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace kelp

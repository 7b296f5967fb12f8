/*
 * Turns setting text into a number held within the key's bounds, so "500" for max_threads reads as
 * 100.
 */
#include "engine/config/configuration_keys.h"

#include <algorithm>

#include "foundation/text/numbers.h"

namespace kelp {

int IntegerKey::read(std::string_view text, int previous) const {
    return std::clamp(parse_int(text, previous), minimum, maximum);
}

}  // namespace kelp

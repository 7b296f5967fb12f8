/*
 * Lifts the soft descriptor limit to the hard one and reports the result, capped at INT_MAX.
 */
#include "foundation/platform/descriptor_limit.h"

#include <sys/resource.h>

#include <climits>

namespace kelp {

long raise_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // When the raise is refused, limit keeps the old values, which are then reported.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > static_cast<rlim_t>(INT_MAX)) return INT_MAX;
    return static_cast<long>(limit.rlim_cur);
}

}  // namespace kelp

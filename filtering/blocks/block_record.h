// The dynamic block list's record of one block or redirect: which filter did it, what it
// did, when, and whether it holds for the one path or for its whole directory.
#pragma once

#include <string>

#include "filtering/core/block_action.h"
#include "foundation/time/date_time.h"

namespace kelp {

struct BlockRecord {
    std::string filter_name;
    BlockAction action;
    // Zero until the list stamps the record as it enters it.
    DateTime time;
    // True: this path only; false: every path of the path's directory.
    bool exact_path = true;

    // Back to the default: no name, disconnect without URL, zero time, this path only.
    void clear() { *this = BlockRecord{}; }

    bool operator==(const BlockRecord&) const = default;
};

}  // namespace kelp

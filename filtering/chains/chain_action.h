// What a filter instance or a chain of them did to its transaction.
#pragma once

namespace kelp {

enum class ChainAction {
    // Nothing: the transaction goes on.
    none = 0,
    // Blocked: the client connection closes without an answer.
    blocked = 1,
    // Redirected: the client is sent to the redirect URL.
    redirected = 2,
};

}  // namespace kelp

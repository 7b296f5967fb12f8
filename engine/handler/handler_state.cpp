/*
 * Turns a handler state into its display text, using the state's number as the index into a table.
 */
#include "engine/handler/handler_state.h"

#include <array>

namespace kelp {

namespace {

// Must keep the order of HandlerState: tunneling is 7 and finds "Tunneling". A missing entry would
// compile and leave an empty text at the end.
constexpr std::array<std::string_view, 11> kStateTexts = {
    "Reading request headers",
    "Filtering request headers",
    "Processing request",
    "Pumping request",
    "Reading response headers",
    "Filtering response headers",
    "Pumping response",
    "Tunneling",
    "HTTP to FTP gateway",
    "Aborting server connection",
    "Done",
};

}  // namespace

std::string_view handler_state_text(HandlerState state) {
    // A negative value becomes a huge index here, so the single comparison below catches both
    // ends.
    const auto index = static_cast<std::size_t>(state);
    if (index >= kStateTexts.size()) return "Unknown state";
    return kStateTexts[index];
}

}  // namespace kelp

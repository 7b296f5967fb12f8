// The eleven states of a request handler and their display texts.
#pragma once

#include <string_view>

namespace kelp {

enum class HandlerState {
    reading_request_headers,
    filtering_request_headers,
    processing_request,
    pumping_request,
    reading_response_headers,
    filtering_response_headers,
    pumping_response,
    tunneling,
    ftp_gateway,
    aborting_server_connection,
    done,
};

// The text of a handler that has not entered its first state yet.
inline constexpr std::string_view kInitializingStateText = "Initializing";

// "Reading request headers" ... "Done"; "Unknown state" for a value outside the list.
std::string_view handler_state_text(HandlerState state);

}  // namespace kelp

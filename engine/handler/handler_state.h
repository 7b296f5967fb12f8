// The eleven states of a request handler and their display texts.
#pragma once

#include <string_view>

namespace kelp {

namespace handler_state {
inline constexpr int reading_request_headers = 0;
inline constexpr int filtering_request_headers = 1;
inline constexpr int processing_request = 2;
inline constexpr int pumping_request = 3;
inline constexpr int reading_response_headers = 4;
inline constexpr int filtering_response_headers = 5;
inline constexpr int pumping_response = 6;
inline constexpr int tunneling = 7;
inline constexpr int ftp_gateway = 8;
inline constexpr int aborting_server_connection = 9;
inline constexpr int done = 10;
}  // namespace handler_state

// The text of a handler that has not entered its first state yet.
inline constexpr std::string_view kInitializingStateText = "Initializing";

// "Reading request headers" for 0 ... "Done" for 10; "Unknown state" for any other number.
std::string_view handler_state_text(int state);

}  // namespace kelp

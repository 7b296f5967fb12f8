// The codes of the service registry's failures, numbered as the Windows service manager
// numbers them so that stored and reported codes stay the same everywhere, and their
// texts. Failures of the system itself (a file that cannot be written, a program that
// cannot be run) keep their errno value.
#pragma once

#include <string>

namespace kelp {

inline constexpr int kErrorServiceRequestTimeout = 1053;   // no start reported in time
inline constexpr int kErrorServiceAlreadyRunning = 1056;
inline constexpr int kErrorServiceNotInstalled = 1060;
inline constexpr int kErrorServiceNotActive = 1062;
inline constexpr int kErrorNotLaunchedByRegistry = 1063;
inline constexpr int kErrorServiceProcessEnded = 1067;     // ended before it was running
inline constexpr int kErrorServiceExists = 1073;
inline constexpr int kErrorServiceRecordDamaged = 1392;

// The text of a service code above; any other code as `win32_error_text` gives it
// ("Restarted in service mode" for 65521, "Error starting service" for 65522, the
// system's text of an errno value). Empty for 0.
std::string service_error_text(int code);

}  // namespace kelp

// The lines with which each server cycle reports how it is set up.
#pragma once

#include <string>
#include <vector>

namespace kelp {

class Configuration;

// The 17 banner lines: version, listening and redirect-to-self addresses, the two switches,
// the tunnel ports and time-out, the current directory, then the files and directories of
// the configuration and the login cache time-out.
std::vector<std::string> server_banner(const Configuration& configuration,
                                       const std::string& self_address,
                                       const std::string& current_directory);

// Logs each banner line at DEBUG.
void log_server_banner(const Configuration& configuration, const std::string& self_address,
                       const std::string& current_directory);

}  // namespace kelp

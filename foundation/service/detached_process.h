// Programs started apart from the caller, as a service manager starts services.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kelp {

// Runs the program command[0] with the arguments command[1...], never through a shell,
// apart from the caller: not its child, in a session of its own, with its standard input,
// output and error on /dev/null and no other descriptor, no blocked signal and every signal
// at its default action, in the directory "/". Its environment is the caller's with the
// "NAME=value" entries of `environment` put in (replacing entries of the same name).
// Answers the new process's id, or -1 with errno set (ENOENT for a missing program).
pid_t launch_detached_process(const std::vector<std::string>& command,
                              const std::vector<std::string>& environment);

}  // namespace kelp

/*
 * Prepares the process, then hands control to the server run or the service commands. The argument
 * vector is stored before parsing because parse_arguments receives only the options, which are
 * built around the local state. Exceptions from any of these steps end in fatal_error.
 */
#include "engine/program/program_entry.h"

#include <unistd.h>

#include <exception>
#include <string>
#include <vector>

#include "engine/program/commands.h"
#include "engine/program/fatal_error.h"
#include "engine/program/program_options.h"
#include "foundation/platform/module_path.h"
#include "foundation/service/command_line.h"

namespace kelp {

int program_main(int argc, char** argv, EntryServices& services) {
    try {
        if (services.register_filter_classes) services.register_filter_classes();
        set_arguments(std::vector<std::string>(argv, argv + argc));

        const std::string program = module_path();
        // The slash is kept: "/opt/kelp/kelp" gives "/opt/kelp/". Without a slash, npos + 1 wraps
        // to 0, the directory is empty and the working directory stays unchanged.
        const std::string directory = program.substr(0, program.find_last_of('/') + 1);
        if (!directory.empty() && ::chdir(directory.c_str()) != 0)
            fatal_error("Cannot change to the program's directory " + directory);

        CommandLineState state;
        state.configuration_path = directory + "kelp.cfg";
        const auto options = program_options(state, services.open_file_log);
        parse_arguments(options);  // an option error ends the process

        if (state.no_command)
            run_server(state, *services.server_launcher);
        else
            run_commands(state, *services.service_control, program);
        return 0;
    } catch (const std::exception& error) {
        fatal_error(error.what());
    }
}

}  // namespace kelp

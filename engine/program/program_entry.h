// The program's entry.
#pragma once

#include "engine/program/entry_services.h"

namespace kelp {

// Registers the filter types, makes the program's directory the current directory with
// "kelp.cfg" there as the default configuration, parses the command line and then runs the
// commands it asks for, or the server when it asks for none. Answers the exit code.
int program_main(int argc, char** argv, EntryServices& services);

}  // namespace kelp

// A member of the external-program chain: one command line that reads the body on its
// standard input and writes the filtered body on its standard output.
#pragma once

#include <string>

#include "filtering/core/filter_instance.h"

namespace kelp {

class ExternalFilterInstance : public FilterInstance {
public:
    using FilterInstance::FilterInstance;

    // The command, run through "/bin/sh -c" as part of the chain's pipeline.
    virtual std::string command() const = 0;
};

}  // namespace kelp

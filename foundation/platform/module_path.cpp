/*
 * Finds the running executable through the /proc/self/exe link and cuts a service name out of a
 * program path.
 */
#include "foundation/platform/module_path.h"

#include <unistd.h>

#include <vector>

namespace kelp {

std::string module_path() {
    std::vector<char> buffer(1024);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return "";
        // readlink truncates silently, so a result that fills the buffer may be incomplete and is
        // read again.
        if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
        buffer.resize(buffer.size() * 2);
    }
}

std::string service_name_of(std::string_view program_path) {
    std::size_t separator = program_path.find_last_of("/\\");
    std::string_view name =
        separator == std::string_view::npos ? program_path : program_path.substr(separator + 1);
    return std::string(name.substr(0, name.find('.')));
}

}  // namespace kelp

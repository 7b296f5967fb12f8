#include "engine/server/main_log.h"

#include "foundation/log/file_log.h"
#include "foundation/log/log.h"

namespace kelp {

void set_main_log(bool enabled, bool verbose, const std::string& log_dir) {
    Log* target;
    const std::string path = log_dir + kMainLogFileName;
    if (!enabled) {
        target = new NullLog();
    } else if (verbose) {
        target = new ConsoleFileLog(path, kMainLogMaxSize);
        target->set_level(kLogDebug);
    } else {
        target = new FileLog(path, kMainLogMaxSize);
    }
    log_proxy().set_target(target);
}

}  // namespace kelp

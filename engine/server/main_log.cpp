#include "engine/server/main_log.h"

#include "foundation/files/file_stream.h"
#include "foundation/log/file_log.h"
#include "foundation/log/log.h"

namespace kelp {

bool set_main_log(bool enabled, bool verbose, const std::string& log_dir, std::string* why) {
    Log* target;
    const std::string path = log_dir + kMainLogFileName;
    bool writable = true;
    if (!enabled) {
        target = new NullLog();
    } else {
        // The file log drops its lines quietly when it cannot open its file; the caller
        // is to hear of it.
        FileStream probe(path, kModeAppend);
        writable = probe.is_open();
        if (!writable && why) *why = "Cannot open log file " + path + ": " + probe.error_message();
        probe.close();
        if (verbose) {
            target = new ConsoleFileLog(path, kMainLogMaxSize);
            target->set_level(kLogDebug);
        } else {
            target = new FileLog(path, kMainLogMaxSize);
        }
    }
    log_proxy().set_target(target);
    return writable;
}

}  // namespace kelp

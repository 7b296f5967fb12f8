// What the configuration watcher asks of the server: saving the switches, the filter list
// and the whitelist when they were changed, and a reload of the whole configuration.
#pragma once

namespace kelp {

class ServerControl {
public:
    virtual ~ServerControl() = default;

    // Copies the process-wide filtering and forwarding switches into the configuration
    // when they differ from it; true when they did (the switches file is then saved).
    virtual bool toggles_changed() = 0;
    // Saves the filter list when it was changed (and forgets the recent blocks); true when
    // it was saved.
    virtual bool save_filters() = 0;
    // Saves the whitelist when it was changed (and forgets the recent blocks); true when it
    // was saved.
    virtual bool save_whitelist() = 0;
    // Asks the server to end its connections and run its cycle again with the configuration
    // read anew. Returns at once, so it may be called from the timer thread.
    virtual bool reload() = 0;
};

}  // namespace kelp

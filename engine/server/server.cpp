#include "engine/server/server.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "engine/server/main_log.h"
#include "engine/server/process_objects.h"
#include "engine/server/server_banner.h"
#include "engine/server/standard_subsystems.h"
#include "engine/upstream/server_connection.h"
#include "foundation/files/files.h"
#include "foundation/files/paths.h"
#include "foundation/log/log.h"
#include "foundation/log/repeated_errors.h"
#include "foundation/net/resolver.h"
#include "foundation/platform/descriptor_limit.h"
#include "foundation/platform/module_path.h"

namespace kelp {

namespace {

void log_info(const std::string& text) { log_proxy().log(kLogInfo, text); }

constexpr char kOverloaded[] = "Overloaded; consider increasing max_threads";
// New connections are refused while more requests than the pool's threshold are queued and
// the oldest of them has waited this long for a worker.
constexpr std::chrono::milliseconds kOverloadWait{1000};
// Client connections may take this share of the process's descriptors at most.
constexpr long kClientDescriptorShare = 2;
constexpr long kLeastDescriptorMargin = 64;

bool out_of_descriptors(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

// Runs one reload off the thread that asked for it (the timer thread holds its lock while
// it runs the watcher, and a reload waits for every worker thread).
class ServerReloader : public Thread {
public:
    explicit ServerReloader(Server& server) : Thread("Reloader"), server_(server) {}
    void run() override { server_.reload_now(); }

private:
    Server& server_;
};

Server::Server(std::string configuration_path, bool verbose, bool reset)
    : Server(std::move(configuration_path), verbose, reset, std::make_unique<StandardSubsystems>(),
             make_connection_task, directory_of(module_path())) {}

Server::Server(std::string configuration_path, bool verbose, bool reset,
               std::unique_ptr<ServerSubsystems> subsystems, ConnectionTaskFactory make_task,
               std::string program_directory)
    : Thread("Listener"),
      verbose_(verbose),
      reset_(reset),
      configuration_path_(std::move(configuration_path)),
      poller_([this](PolledConnection* connection) { submit_turn(dynamic_cast<Thread*>(connection)); },
              [](PolledConnection* connection) { delete dynamic_cast<Thread*>(connection); }),
      configuration_(this, std::move(program_directory)),
      subsystems_(std::move(subsystems)),
      make_task_(std::move(make_task)) {}

Server::~Server() {
    // A reload under way holds on to the pool and the socket.
    reloader_.join();
}

void Server::run() {
    const long descriptors = raise_descriptor_limit();
    client_descriptor_limit_ = descriptors - std::max(kLeastDescriptorMargin, descriptors / kClientDescriptorShare);
    open_main_log();
    log_info("Listener thread started");
    // Without a poller every connection waits on a worker, as it always could.
    poller_.start();
    for (;;) {
        serve();
        // A stop asked for while a reload was pending ends the server as well.
        if (start_failed_ || stop_requested() || !reload_requested_) break;
        reload_requested_ = false;
        log_info("Reloading server configuration");
        subsystems_->clear_block_list();
        subsystems_->clear_category_cache();
        open_main_log();
    }
    log_info("Listener thread finished");
}

void Server::request_stop() {
    log_info("Termination requested");
    Thread::request_stop();
    // Wakes the accept loop; a socket not bound yet is never waited on, because the loop
    // looks at the stop flag first.
    listening_.shutdown();
}

bool Server::toggles_changed() {
    const ServerValues& values = process_objects().values;
    Toggles current;
    current.filtering = values.filtering.load();
    current.forwarding = values.forwarding.load();
    if (current == configuration_.toggles()) return false;
    configuration_.set_toggles(current);
    return true;
}

// A save that fails is tried again at the next tick; its error is logged once, until a
// save succeeds again.
bool Server::saved(bool written, const std::string& path, bool& failure_logged) {
    if (written) {
        failure_logged = false;
        subsystems_->clear_block_list();
        return true;
    }
    if (!failure_logged) log_error("Error writing to " + path);
    failure_logged = true;
    return false;
}

bool Server::save_filters() {
    if (!subsystems_->filters_modified()) return false;
    const std::string& path = configuration_.filter_file();
    log_debug("Saving " + path);
    return saved(subsystems_->save_filters(path), path, filters_failure_logged_);
}

bool Server::save_whitelist() {
    if (!subsystems_->whitelist_modified()) return false;
    const std::string& path = configuration_.whitelist_file();
    log_debug("Saving " + path);
    return saved(subsystems_->save_whitelist(path), path, whitelist_failure_logged_);
}

bool Server::reload() {
    std::lock_guard<std::mutex> hold(reload_lock_);
    if (stop_requested() || reload_pending_ || reload_requested_) return true;
    if (!serving_) {
        // No connection is served yet or any more: the cycle runs again once it has ended.
        reload_requested_ = true;
        return true;
    }
    // The previous reload thread was waited for when its cycle ended.
    reload_pending_ = reloader_.start(new ServerReloader(*this));
    if (!reload_pending_) {
        // Without a thread of its own the reload skips its pause; the cycle's end stops the
        // worker threads all the same.
        reload_requested_ = true;
        listening_.shutdown();
    }
    return true;
}

void Server::reload_now() {
    if (!sleep(kReloadPauseMs)) return;
    stop_connections();
    if (stop_requested()) return;
    reload_requested_ = true;
    listening_.shutdown();
}

void Server::end_serving() {
    bool pending;
    {
        std::lock_guard<std::mutex> hold(reload_lock_);
        serving_ = false;
        pending = reload_pending_;
    }
    if (!pending) return;
    reloader_.join();
    std::lock_guard<std::mutex> hold(reload_lock_);
    reload_pending_ = false;
}

void Server::open_main_log() {
    configuration_.load(configuration_path_);
    create_directory(configuration_.log_dir());
    create_directory(configuration_.data_dir());
    reload_requested_ = false;
    set_main_log(configuration_.log_enabled(), verbose_, configuration_.log_dir());
}

std::string Server::self_address() const {
    const HostPort& listen = configuration_.listen_address();
    if (!listen.host.empty() && listen.host != kEveryLocalAddress) return listen.to_string();
    return local_host_address().to_text() + ":" + std::to_string(listen.port);
}

void Server::apply_settings() {
    ProcessObjects& objects = process_objects();
    ServerValues& values = objects.values;
    const Configuration& c = configuration_;
    objects.listen_address = c.listen_address();
    objects.redirect_to_self = self_address();
    objects.folder_icon_url = "http://" + objects.redirect_to_self + "/folder.gif";
    objects.http_root_dir = c.http_root_dir();
    objects.pseudo_domain = c.pseudo_domain();
    objects.own_addresses.clear();
    local_addresses(objects.own_addresses);
    objects.client_list = c.client_list();
    objects.admin_list = c.admin_list();
    subsystems_->set_users(c.users());
    objects.tunnel_ports = c.tunnel_ports();
    subsystems_->reset_login_cache(c.login_cache_timeout());
    subsystems_->load_whitelist(c.whitelist_file());
    values.anonymize = c.anonymize();
    values.client_timeout = c.client_timeout();
    values.tunnel_timeout = c.tunnel_timeout();
    values.accept_compressed = c.accept_compressed();
    pool_.set_max_threads(c.max_threads());
    values.filtering = c.filtering();
    values.forwarding = c.forwarding();
    set_server_timeout(c.server_timeout());
    objects.report_dir = c.report_dir();
    if (reset_) {
        log_info("Deleting " + c.block_cache_path());
        delete_file(c.block_cache_path());
        reset_ = false;
    }
}

void Server::log_banner() { log_server_banner(configuration_, self_address(), current_directory()); }

void Server::serve() {
    ++cycles_;
    apply_settings();
    log_banner();
    const Configuration& c = configuration_;
    if (c.http_log()) {
        const std::string path = c.log_dir() + "http.log";
        log_debug("HTTP log enabled, file name: " + path);
        subsystems_->open_http_log(path);
    } else {
        log_debug("HTTP log disabled");
        subsystems_->close_http_log();
    }
    if (c.crunch_log()) {
        const std::string path = c.log_dir() + "crunch.log";
        log_debug("Crunch log enabled, file name: " + path);
        subsystems_->open_crunch_log(path);
    } else {
        log_debug("Crunch log disabled");
        subsystems_->close_crunch_log();
    }
    log_debug("Initializing traffic logger, directory " + c.data_dir());
    subsystems_->init_traffic_logger(c.data_dir());
    const std::string proxy_state = c.data_dir() + "proxies";
    log_debug("Loading proxy manager configuration from " + c.proxy_file());
    log_debug("Loading proxy manager state from " + proxy_state);
    subsystems_->load_proxy_manager(c.proxy_file(), proxy_state);
    log_debug("Loading filter manager configuration from " + c.filter_file());
    subsystems_->load_filters(c.filter_file());
    log_debug("Loading category cache from " + c.category_cache_path());
    subsystems_->open_category_cache(c.category_cache_path());
    log_debug("Loading categories from " + c.category_file());
    subsystems_->load_categories(c.category_file());
    const std::string form_cache = c.data_dir() + "formcache";
    log_debug("Loading form cache from " + form_cache);
    subsystems_->open_form_cache(form_cache);
    log_debug("Loading block cache from " + c.block_cache_path());
    subsystems_->open_block_list(c.block_cache_path());
    log_debug("Starting connection pool");
    subsystems_->start_connection_pools();
    subsystems_->load_state(c);
    subsystems_->start_watcher(configuration_);

    {
        std::lock_guard<std::mutex> hold(reload_lock_);
        serving_ = true;
    }
    if (bind()) {
        accept_loop();
    } else if (cycles_ == 1) {
        start_failed_ = true;
    }
    end_serving();
    listening_.close();
    close_all();
}

bool Server::bind() {
    const std::string where = configuration_.listen_address().to_string();
    log_debug("Binding to " + where);
    if (listening_.listen(configuration_.listen_address())) return true;
    start_error_ = "Failed to bind to " + where + ": " + listening_.error_message();
    log_error(start_error_);
    listening_.close();
    return false;
}

void Server::accept_loop() {
    int failures = 0;
    while (!stop_requested() && !reload_requested_) {
        int descriptor = -1;
        if (listening_.accept(descriptor)) {
            failures = 0;
            take_connection(descriptor);
            continue;
        }
        if (out_of_descriptors(listening_.last_error())) {
            // Connections end and give their descriptors back; no reason to give up.
            log_repeated_error(kOverloaded);
            sleep_ms(10);
            continue;
        }
        if (failures == 0) {
            if (stop_requested()) break;
            if (!reload_requested_)
                log_proxy().log(kLogWarning, "Accept failed: " + listening_.error_message());
        }
        if (++failures == kAcceptFailureLimit) {
            log_error("Panic: too many accept failures");
            break;
        }
    }
}

void Server::take_connection(int descriptor) {
    if (descriptor >= client_descriptor_limit_) {
        ::close(descriptor);
        log_repeated_error(kOverloaded);
        return;
    }
    if (poller_.running() && pool_.check_overload(kOverloadWait)) {
        // Too many requests wait too long for a worker: a new connection would only add to
        // them. Many kept-alive clients keep many requests queued, each for a short while.
        ::close(descriptor);
        log_repeated_error(kOverloaded);
        return;
    }
    Thread* task = make_task_(descriptor);
    if (!task) {
        ::close(descriptor);
        return;
    }
    auto* polled = dynamic_cast<PolledConnection*>(task);
    if (polled && poller_.running() && poller_.park(polled)) return;
    // Without the poller the connection holds a worker from its start, as it always did.
    pool_.submit(new ServedConnection(connections_, task));
    if (pool_.overloaded()) log_repeated_error(kOverloaded);
}

void Server::submit_turn(Thread* task) {
    pool_.submit_continuation(new ServedConnection(connections_, task, &poller_, &pool_));
}

void Server::stop_connections() {
    // Waiting connections close first, then no turn that ends may wait any more.
    poller_.close_all();
    connections_.begin_stop();
    pool_.stop_all();
    connections_.end_stop();
    poller_.reopen();
}

void Server::close_all() {
    const Configuration& c = configuration_;
    subsystems_->stop_watcher(configuration_);
    log_debug("Terminating handler threads");
    stop_connections();
    // An edit of the last half second, which the watcher has not written yet, is not lost:
    // no page can change anything any more.
    configuration_.save_changes();
    subsystems_->save_state(c);
    log_debug("Stopping connection pool");
    subsystems_->clear_connection_pools();
    subsystems_->close_block_list();
    log_debug("Closing form cache");
    subsystems_->close_form_cache();
    log_debug("Closing category cache");
    subsystems_->close_category_cache();
    log_debug("Closing traffic logger");
    subsystems_->close_traffic_logger();
    log_debug("Closing crunch log");
    subsystems_->close_crunch_log();
    log_debug("Closing HTTP log");
    subsystems_->close_http_log();
}

}  // namespace kelp

// Steps of a request handler for tests that write down what reached them and answer with
// a short page, so that a test sees where the handler sent a request and with what.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "engine/handler/admin_dispatcher.h"
#include "engine/handler/handler_admin_exchange.h"
#include "engine/handler/request_handler.h"
#include "engine/relay/forwarding.h"
#include "filtering/chains/chain_factory.h"

namespace kelp::test {

struct SeenRequest {
    std::string step;  // "filter", "forward" or "admin"
    std::string url;
    std::string referrer;
    HostPort target;
    bool filtering = false;
    ContentType content_kind = 0;
    FileKind file_kind = FileKind::Unknown;
};

class StepLog {
public:
    void add(const std::string& step, RequestHandler& handler) {
        std::lock_guard<std::mutex> hold(mutex_);
        seen_.push_back({step, handler.request_url().to_text(), handler.referrer_url().to_text(),
                         handler.target(), handler.filtering(), handler.response_content_kind(),
                         handler.file_kind()});
    }
    std::vector<SeenRequest> seen() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return seen_;
    }
    std::vector<std::string> steps() const {
        std::lock_guard<std::mutex> hold(mutex_);
        std::vector<std::string> names;
        for (const auto& request : seen_) names.push_back(request.step);
        return names;
    }

private:
    mutable std::mutex mutex_;
    std::vector<SeenRequest> seen_;
};

// Writes down "filter" when a filtered request's chain is asked for, then lets the
// transaction pass as the default does.
class RecordingStages : public ChainFactory {
public:
    explicit RecordingStages(StepLog& log) : log_(log) {}
    std::unique_ptr<RequestHeaderChain> request_chain(RequestContext& context) override {
        log_.add("filter", dynamic_cast<RequestHandler&>(context));
        return ChainFactory::request_chain(context);
    }

private:
    StepLog& log_;
};

// Writes down "forward" and answers "forwarded" in place of a server.
class RecordingForwarding : public Forwarding {
public:
    explicit RecordingForwarding(StepLog& log) : log_(log) {}
    void connect_or_gateway(RequestHandler& handler) override {
        log_.add("forward", handler);
        handler.send_page_and_finish("forwarded", "text/plain");
    }

private:
    StepLog& log_;
};

// Writes down "admin" and answers "admin".
class RecordingDispatcher : public AdminDispatcher {
public:
    explicit RecordingDispatcher(StepLog& log) : log_(log) {}
    void dispatch(AdminExchange& exchange) override {
        RequestHandler& handler = dynamic_cast<HandlerAdminExchange&>(exchange).handler();
        log_.add("admin", handler);
        handler.send_page_and_finish("admin", "text/plain");
    }

private:
    StepLog& log_;
};

}  // namespace kelp::test

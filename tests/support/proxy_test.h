// The fixture of the end-to-end proxy tests: the built proxy running with the test's
// settings, curl sent through it, and at the end a SIGTERM that must end it with exit 0.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/curl_client.h"
#include "support/kelp_instance.h"

namespace kelp::test {

class ProxyTest : public ::testing::Test {
protected:
    // Starts the proxy with further settings lines (verbose: DEBUG lines logged too); a
    // test may call it again to start it with other settings (the earlier one stops first).
    void start_proxy(const std::string& settings = "", bool verbose = false) {
        if (proxy_) stop_proxy();
        proxy_ = std::make_unique<KelpInstance>(settings, verbose);
        ASSERT_TRUE(proxy_->running()) << proxy_->start_failure();
    }
    void stop_proxy() {
        const int status = proxy_->stop();
        EXPECT_EQ(status, 0) << "the proxy did not end cleanly: " << proxy_->errors()
                             << "\n--- kelp.log:\n" << proxy_->log();
        proxy_.reset();
    }
    void TearDown() override {
        if (proxy_) stop_proxy();
    }

    KelpInstance& proxy() { return *proxy_; }

    // curl with the proxy as its HTTP proxy ("-x"), then `args`; each "--next" among them
    // starts a transfer through the proxy too.
    CurlResult through_proxy(const std::vector<std::string>& args, const std::string& input = "") {
        std::vector<std::string> all = {"-x", proxy_->address()};
        for (const auto& arg : args) {
            all.push_back(arg);
            if (arg == "--next") all.insert(all.end(), {"-x", proxy_->address()});
        }
        return run_curl(all, input);
    }

private:
    std::unique_ptr<KelpInstance> proxy_;
};

}  // namespace kelp::test

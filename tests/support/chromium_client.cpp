/*
 * Builds the command line for one headless browser run under timeout(1), the fixed switches first
 * and the caller's arguments last, and returns what run_program collected.
 */
#include "support/chromium_client.h"

#include <unistd.h>

namespace kelp::test {

bool chromium_installed() { return ::access(kChromiumProgram, X_OK) == 0; }

ProgramResult run_chromium(const std::string& proxy, const std::string& profile_dir,
                           const std::vector<std::string>& args) {
    // timeout(1) signals the process group it leads, so no renderer outlives the browser.
    std::vector<std::string> all = {
        "-k", "5", "60", kChromiumProgram,
        "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--disable-features=NetworkTimeServiceQuerying", "--gaia-url=http://127.0.0.1:9/",
        "--component-updater=url-source=http://127.0.0.1:9/cus",
        "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.*, EXCLUDE localhost",
        "--user-data-dir=" + profile_dir, "--proxy-server=http://" + proxy,
        "--proxy-bypass-list=<-loopback>", "--timeout=30000"};
    // Chromium refuses to start as root while its sandbox is on.
    if (::geteuid() == 0) all.push_back("--no-sandbox");
    all.insert(all.end(), args.begin(), args.end());
    // timeout(1) sends TERM at 60 s and KILL 5 s later, so its own limits end by 65 s, ahead of
    // these 90 s.
    return run_program("/usr/bin/timeout", all, "", "", 90000);
}

}  // namespace kelp::test

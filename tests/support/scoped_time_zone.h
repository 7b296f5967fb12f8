// A time zone of the test's own: TZ names the zone for as long as the object lives, and
// the zone the process had comes back when it goes, also when the test fails on the way.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace kelp::test {

class ScopedTimeZone {
public:
    ScopedTimeZone() {
        if (const char* previous = getenv("TZ")) previous_ = previous;
    }
    explicit ScopedTimeZone(const std::string& zone) : ScopedTimeZone() { set(zone); }
    ~ScopedTimeZone() {
        if (previous_)
            setenv("TZ", previous_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

    void set(const std::string& zone) {
        setenv("TZ", zone.c_str(), 1);
        tzset();
    }

private:
    std::optional<std::string> previous_;
};

}  // namespace kelp::test

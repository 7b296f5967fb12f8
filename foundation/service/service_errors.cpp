/*
 * Turns a failure code into a message: a small table answers for the registry's own codes, and
 * win32_error_text for the rest.
 */
#include "foundation/service/service_errors.h"

#include "foundation/platform/error_text.h"

namespace kelp {

namespace {

struct ServiceError {
    int code;
    const char* text;
};

// A code added to the header needs a row here as well; without one its text comes from
// win32_error_text instead.
constexpr ServiceError kServiceErrors[] = {
    {kErrorServiceRequestTimeout, "The service did not report its start in time"},
    {kErrorServiceAlreadyRunning, "The service is already running"},
    {kErrorServiceNotInstalled, "The service is not installed"},
    {kErrorServiceNotActive, "The service is not running"},
    {kErrorNotLaunchedByRegistry, "The program was not started by the service registry"},
    {kErrorServiceProcessEnded, "The service process ended before it was running"},
    {kErrorServiceExists, "The service is already installed"},
    {kErrorServiceRecordDamaged, "The service record is damaged"},
};

}  // namespace

std::string service_error_text(int code) {
    for (const ServiceError& error : kServiceErrors)
        if (error.code == code) return error.text;
    return win32_error_text(code);
}

}  // namespace kelp

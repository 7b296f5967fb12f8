/*
 * Ignores what it is given, so callers can report heads without asking whether a trace is wanted.
 */
#include "engine/traffic/header_trace.h"

namespace kelp {

HeaderTrace::~HeaderTrace() = default;

void HeaderTrace::write(std::string_view, const HttpMessage&) {}

}  // namespace kelp

/*
 * Admits every request without looking at the handler or the admin flag.
 */
#include "engine/access/access_control.h"

namespace kelp {

AccessControl::~AccessControl() = default;

bool AccessControl::check_access(RequestHandler&, bool) { return true; }

}  // namespace kelp

// The process's limit of open descriptors.
#pragma once

namespace kelp {

// Raises the soft limit of open descriptors to the hard one; the soft limit in force
// afterwards (a large number when the system sets none).
long raise_descriptor_limit();

}  // namespace kelp

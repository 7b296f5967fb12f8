/*
 * Ends a plain body by flushing the connection; false without an inner stream.
 */
#include "foundation/http/body_writer.h"

namespace kelp {

bool BodyWriter::finish() { return inner_ ? inner_->flush() : false; }

}  // namespace kelp

/*
 * Applies single key and value pairs to the two switches and saves both through a replacement
 * file, so a failed save leaves the earlier file in place.
 */
#include "engine/config/toggles.h"

#include "foundation/files/file_replacement.h"
#include "foundation/streams/buffered_stream.h"
#include "foundation/text/strings.h"

namespace kelp {

bool Toggles::set(std::string_view key, std::string_view value) {
    if (key == kFilteringKey) {
        filtering = parse_bool(value, filtering);
        return true;
    }
    if (key == kForwardingKey) {
        forwarding = parse_bool(value, forwarding);
        return true;
    }
    return false;
}

bool write_toggle_file(const std::string& path, const Toggles& toggles) {
    FileReplacement file(path);
    if (!file.is_open()) return false;
    bool written = false;
    {
        // The stream lives in its own block so that it is gone before the commit; the flush counts
        // as part of writing, since buffered bytes can still fail there.
        BufferedStream out(file.stream());
        written = out.write_line(std::string(kFilteringKey) + " = " + bool_text(toggles.filtering)) &&
                  out.write_line(std::string(kForwardingKey) + " = " + bool_text(toggles.forwarding)) &&
                  out.flush();
    }
    return written && file.commit();
}

}  // namespace kelp

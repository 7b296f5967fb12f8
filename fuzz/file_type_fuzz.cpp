// Detection of body kinds over arbitrary bytes: never a group kind nor
// Javascript, and the same answer for the body as for its first 90 bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "filtering/content/file_type_detection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kelp::FileKind;
    const FileKind kind = kelp::detect_file_kind(data, size);
    const auto value = static_cast<int>(kind);
    if (value < 0 || value >= kelp::file_kind_count) std::abort();
    if ((value >= 3 && value <= 8) || kind == FileKind::Javascript) std::abort();
    if (size < 30 && kind != FileKind::Unknown) std::abort();

    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const std::size_t head = size < kelp::file_kind_sniff_length ? size : kelp::file_kind_sniff_length;
    if (kelp::detect_body_file_kind(body) != kelp::detect_file_kind(data, head)) std::abort();
    if (kelp::file_kind_group(kelp::file_kind_group(kind)) != kelp::file_kind_group(kind)) std::abort();
    return 0;
}

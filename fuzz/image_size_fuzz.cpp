// Image headers, GIF loop extensions and size texts over arbitrary bytes:
// every read stays inside the data, breaking a loop changes one byte at most.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "filtering/content/gif_loops.h"
#include "filtering/content/image_size.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size copy, so that a read past the end is caught.
    auto copy = std::make_unique<char[]>(size);
    if (size > 0) std::memcpy(copy.get(), data, size);
    const std::string_view bytes(copy.get(), size);

    kelp::ImageSize sniffed;
    kelp::sniff_image_size(bytes, sniffed);

    const auto count = kelp::gif_loop_count(bytes);
    auto changed = std::make_unique<char[]>(size);
    if (size > 0) std::memcpy(changed.get(), data, size);
    const bool broke = kelp::disable_gif_loop(changed.get(), size);
    std::size_t differences = 0;
    for (std::size_t i = 0; i < size; ++i) differences += changed[i] != copy[i];
    if (differences > 1 || (differences == 1 && !broke)) std::abort();
    if (count.has_value() && !broke) std::abort();

    kelp::ImageSize parsed;
    parsed.parse(bytes);
    if (parsed.width < 0 || parsed.height < 0) std::abort();
    kelp::ImageSize again;
    again.parse(parsed.to_text());
    if (!(again == parsed)) std::abort();
    return 0;
}

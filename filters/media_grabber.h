// The Media Grabber: every response body of the chosen content types inside its scope is
// copied into a directory, under the file name that the URL gives, while the body passes to
// the client unchanged and as it comes. Copies smaller than a minimum size are thrown away.
//
// A copy is written to a fresh file in the directory and renamed over the target at the end
// of the transaction, so a reader never sees a half-written copy and of two copies of one
// URL the later one stays. The name is the last part of the URL's path, else the host, made
// a plain entry of the directory: it never holds a separator, is never "." or "..", and
// holds no control byte.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "filtering/chains/raw_filter_instance.h"
#include "filtering/core/filter.h"
#include "filtering/lists/mime_type_list.h"
#include "filtering/manager/filter_registrar.h"
#include "foundation/files/file_replacement.h"
#include "foundation/url/url.h"

namespace kelp {

class MediaGrabberFilter : public Filter {
public:
    static constexpr std::string_view kTypeName = "Media Grabber";

    static std::unique_ptr<Filter> create();
    std::string_view type_name() const override { return kTypeName; }
    std::unique_ptr<Filter> clone() const override;
    // The base reset, then no directory, no types, no minimum.
    void reset() override;

    // A copying instance when the response's kind, its MIME type or the type its
    // Content-Type names is in the list, the scope
    // applies to the request URL and the URL gives a usable file name.
    std::unique_ptr<RawFilterInstance> create_raw_instance(RequestContext& context) const override;

    // The common form, the types, the directory and the minimum size.
    std::string settings_form() const override;
    // The common keys; "directory" (created, one level, unless empty, "." or ".."),
    // "min_file_size", and "content_type", "content-type" or "content_type_list" (types
    // added, one per line).
    bool set(std::string_view key, std::string_view value) override;
    // The common lines, then "directory", "min_file_size" and one "content_type" per type.
    bool write_settings(Stream& stream) const override;

    const std::string& directory() const { return directory_; }
    const MimeTypeList& types() const { return types_; }
    std::uint32_t min_file_size() const { return min_file_size_; }

    static const FilterRegistrar register_class;

private:
    std::string directory_;
    MimeTypeList types_;
    std::uint32_t min_file_size_ = 0;
};

// The name under which a copy of the URL's body is saved: the last part of the path (after
// the last '/' or '\'), or the host when that is empty; control bytes become '_', and a name
// longer than a directory entry may be keeps its end. Empty when neither gives a name
// ("." and ".." give none).
std::string grabbed_file_name(const Url& url);

// Copies the body as it passes. A file error gives the copy up without disturbing the body.
class MediaGrabberRawInstance : public RawFilterInstance {
public:
    // The most a copy may hold; a longer body is passed on without its copy.
    static constexpr std::uint64_t max_copy_size = 0xFFFFFFFFu;

    // Opens the fresh file for the target path (logged as "saving as", or as the error).
    MediaGrabberRawInstance(const MediaGrabberFilter& filter, RequestContext& context, std::string target_path);
    // The copy replaces the target when it is whole and not below the minimum; else it is
    // deleted.
    ~MediaGrabberRawInstance() override;

protected:
    std::size_t read_output(void* buffer, std::size_t n) override;

private:
    std::uint32_t minimum_size_;
    std::uint64_t bytes_written_ = 0;
    FileReplacement file_;
    bool failed_ = false;
};

}  // namespace kelp

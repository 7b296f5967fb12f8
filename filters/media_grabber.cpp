/*
 * Saves copies of matching response bodies while they pass to the client. The filter holds the
 * settings; for a response that suits the type list and the scope it makes an instance bound to
 * one target path, otherwise it returns null. The instance opens a fresh file when constructed,
 * appends what each read returns, and commits or abandons the file on destruction. A file error
 * sets failed_, after which reads go through uncopied.
 */
#include "filters/media_grabber.h"

#include "foundation/files/files.h"
#include "foundation/files/paths.h"
#include "foundation/html/html_widgets.h"
#include "foundation/text/numbers.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

// The longest name a directory entry may have.
constexpr std::size_t kMaxNameLength = 255;

// The name as a plain entry of a directory; empty when it cannot be one.
std::string plain_entry_name(std::string_view name) {
    std::string clean;
    clean.reserve(name.size());
    for (const char c : name) {
        // Compared as unsigned: where char is signed, a byte such as 0xE9 would be negative, fall
        // below 0x20 and turn into '_'.
        const auto byte = static_cast<unsigned char>(c);
        clean += byte < 0x20 || byte == 0x7f ? '_' : c;
    }
    // An empty name falls through and comes back empty, so the caller's one test covers it along
    // with "." and "..".
    if (clean == "." || clean == "..") return {};
    // The end holds the extension, by which the copy is opened later.
    if (clean.size() > kMaxNameLength) clean.erase(0, clean.size() - kMaxNameLength);
    return clean;
}

}  // namespace

std::string grabbed_file_name(const Url& url) {
    std::string name = plain_entry_name(file_name_of(url.path()));
    if (name.empty()) name = plain_entry_name(file_name_of(url.host()));
    return name;
}

std::unique_ptr<Filter> MediaGrabberFilter::create() { return std::make_unique<MediaGrabberFilter>(); }

std::unique_ptr<Filter> MediaGrabberFilter::clone() const {
    return std::make_unique<MediaGrabberFilter>(*this);
}

void MediaGrabberFilter::reset() {
    Filter::reset();
    directory_.clear();
    types_.clear();
    min_file_size_ = 0;
}

std::unique_ptr<RawFilterInstance> MediaGrabberFilter::create_raw_instance(RequestContext& context) const {
    // The kind and MIME type the proxy settled on may come from the URL ("audio/mpeg3" for
    // a .mp3); the type the server named counts as well.
    const bool listed = types_.accepts_kind(context.response_content_kind()) ||
                        types_.contains(context.response_mime_type()) ||
                        types_.contains_type_of(context.response_content_type());
    if (!listed) return nullptr;
    const Url url = context.request_url();
    if (!scope().applies(url)) return nullptr;
    const std::string name = grabbed_file_name(url);
    // Tested before the instance exists, because its constructor already creates the file and
    // needs a name for it.
    if (name.empty()) return nullptr;
    return std::make_unique<MediaGrabberRawInstance>(*this, context, join_path(directory_, name));
}

std::string MediaGrabberFilter::settings_form() const {
    return Filter::settings_form() +
           html_textarea("Content-Type values", "content_type_list", types_.to_text(), 0, 52) +
           "<br><br>\r\n" + html_text_input("Save in directory:", "directory", directory_, 50, false) + "<br>" +
           html_text_input("Minimum file size:", "min_file_size", format_uint(min_file_size_), 10, false) +
           "<br>";
}

bool MediaGrabberFilter::set(std::string_view key, std::string_view value) {
    if (Filter::set(key, value)) return true;
    if (key == "directory") {
        directory_ = value;
        // A directory that cannot be made shows when the first copy is attempted.
        if (!value.empty() && value != "." && value != "..") create_directory(value);
    } else if (key == "min_file_size") {
        min_file_size_ = static_cast<std::uint32_t>(parse_int(value, 0));
    } else if (!types_.read_setting(key, value)) {
        return false;
    }
    return true;
}

bool MediaGrabberFilter::write_settings(Stream& stream) const {
    bool written = Filter::write_settings(stream);
    // The write stands to the left of && so that it still happens after an earlier one has failed;
    // `written` only gathers the results.
    written = write_setting(stream, "directory", directory_) && written;
    written = write_setting_uint(stream, "min_file_size", min_file_size_) && written;
    types_.write(stream, "content_type");
    return written;
}

const FilterRegistrar MediaGrabberFilter::register_class(MediaGrabberFilter::kTypeName,
                                                         MediaGrabberFilter::create);

// The file is opened in the initializer list. A failure there does not stop the instance: it stays
// in place and passes the body on without a copy.
MediaGrabberRawInstance::MediaGrabberRawInstance(const MediaGrabberFilter& filter, RequestContext& context,
                                                 std::string target_path)
    : RawFilterInstance(&filter, &context), minimum_size_(filter.min_file_size()), file_(target_path) {
    if (file_.is_open()) {
        log_action("saving as", file_.target_path());
    } else {
        log_action("error", "Error creating " + file_.part_path());
        failed_ = true;
    }
}

MediaGrabberRawInstance::~MediaGrabberRawInstance() {
    // With a minimum of 100, a copy of 99 bytes is dropped and one of 100 is committed; with 0
    // even an empty body is committed. After a write error abandon() runs here a second time, so
    // it has to bear being repeated.
    if (failed_ || bytes_written_ < minimum_size_) {
        file_.abandon();
        return;
    }
    const std::string part = file_.part_path();
    if (!file_.commit()) log_action("error", "Error moving " + part + " to " + file_.target_path());
}

std::size_t MediaGrabberRawInstance::read_output(void* buffer, std::size_t n) {
    const std::size_t got = RawFilterInstance::read_output(buffer, n);
    if (got == 0 || failed_) return got;
    // The sum is taken in 64 bits, so it cannot wrap near the limit: a copy of exactly 4294967295
    // bytes still fits, and one byte more gives it up. A short write counts as an error, since the
    // copy would have a gap.
    if (bytes_written_ + got > max_copy_size || file_.stream().write(buffer, got) < got) {
        log_action("error", "Error writing to " + file_.part_path());
        failed_ = true;
        file_.abandon();
    } else {
        bytes_written_ += got;
    }
    // The same count goes back whatever became of the copy, so the client's data does not depend
    // on the file.
    return got;
}

}  // namespace kelp

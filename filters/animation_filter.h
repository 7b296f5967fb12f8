// The Animation Filter: animated GIF images play once. In the first part of an image body
// the looping extension is broken, so that browsers stop on the last frame. Its own scope
// is matched against the page that refers to the image, a second scope against the image's
// own URL.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "filtering/core/filter.h"
#include "filtering/manager/filter_registrar.h"

namespace kelp {

class AnimationFilter : public Filter {
public:
    static constexpr std::string_view kTypeName = "Animation Filter";

    // A new filter acts on images of every URL.
    AnimationFilter() = default;
    static std::unique_ptr<Filter> create();
    std::string_view type_name() const override { return kTypeName; }
    std::unique_ptr<Filter> clone() const override;
    // The base reset, and no image URL in scope until "src_include" lines admit some.
    void reset() override;

    // An instance for a response whose Content-Type names an image, referred from a page in
    // the scope, of an image URL in the image scope.
    std::unique_ptr<RawFilterInstance> create_raw_instance(RequestContext& context) const override;

    // The common form, then the image scope's editor ("src_include_list", "src_exclude_list").
    std::string settings_form() const override;
    // The common keys; "src_include", "src_exclude", "src_include_list", "src_exclude_list".
    bool set(std::string_view key, std::string_view value) override;
    // The common lines, then the image scope as "src_include" and "src_exclude" lines.
    bool write_settings(Stream& stream) const override;

    const Scope& image_scope() const { return image_scope_; }

    static const FilterRegistrar register_class;

private:
    Scope image_scope_;
};

// Breaks the looping extension in the first part of the body; the body keeps its length.
// The stage holds back no more than it must: once the extension has come, or the body shows
// it is no GIF, the body goes on as it arrives.
class AnimationRawInstance : public BufferedRawFilterInstance {
public:
    static constexpr std::size_t kLimit = 8192;

    AnimationRawInstance(const AnimationFilter& filter, RequestContext& context)
        : BufferedRawFilterInstance(&filter, &context, kLimit) {}

protected:
    void transform() override;
    // The looping extension has come, or the body is no GIF.
    bool buffered_enough() const override;
};

}  // namespace kelp

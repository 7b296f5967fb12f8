// The External Filter: text responses inside its scope pass through an external program, a
// command line that reads the body on its standard input and writes the filtered body on its
// standard output. The filter only decides whether a transaction qualifies and carries the
// command; the external-program chain runs the commands of every qualifying filter as one
// shell pipeline.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "filtering/chains/external_filter_instance.h"
#include "filtering/core/filter.h"
#include "filtering/manager/filter_registrar.h"

namespace kelp {

class ExternalFilter : public Filter {
public:
    static constexpr std::string_view kTypeName = "External Filter";

    static std::unique_ptr<Filter> create();
    std::string_view type_name() const override { return kTypeName; }
    std::unique_ptr<Filter> clone() const override;
    // The base reset, and no command.
    void reset() override;

    // An instance with the command for a response whose Content-Type begins with "text"
    // (any case) when the command is not empty and the scope applies to the request URL.
    std::unique_ptr<ExternalFilterInstance> create_external_instance(
        RequestContext& context) const override;

    // The common form, then the command line (field "command").
    std::string settings_form() const override;
    // The common keys and "command".
    bool set(std::string_view key, std::string_view value) override;
    // The common lines, then "command", also when empty.
    bool write_settings(Stream& stream) const override;

    const std::string& command() const { return command_; }

    static const FilterRegistrar register_class;

private:
    std::string command_;
};

// One stage of the pipeline: a copy of the filter's command.
class ExternalCommandInstance : public ExternalFilterInstance {
public:
    ExternalCommandInstance(const ExternalFilter& filter, RequestContext& context)
        : ExternalFilterInstance(&filter, &context), command_(filter.command()) {}

    std::string command() const override { return command_; }

private:
    std::string command_;
};

}  // namespace kelp

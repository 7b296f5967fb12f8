#include "filters/file_type_filter.h"

namespace kelp {

std::unique_ptr<Filter> FileTypeFilter::create() { return std::make_unique<FileTypeFilter>(); }

std::unique_ptr<Filter> FileTypeFilter::clone() const { return std::make_unique<FileTypeFilter>(*this); }

const FilterRegistrar FileTypeFilter::register_class(FileTypeFilter::kTypeName, FileTypeFilter::create);

}  // namespace kelp

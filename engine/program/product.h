// The product's name and version as users see them.
#pragma once

namespace kelp {

inline constexpr char kProductName[] = "Kelp: Filtering HTTP Proxy";
inline constexpr char kProductVersion[] = "1.7.3";

}  // namespace kelp

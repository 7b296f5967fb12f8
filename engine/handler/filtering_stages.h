// The two steps of a request handler that put a transaction before the filters: state 1
// (after the request was read and admitted) and state 5 (after the response head came).
#pragma once

namespace kelp {

class RequestHandler;

// The default lets every transaction pass unfiltered: a request addressed to the proxy
// goes to the administration dispatcher, any other one on to state 2; a response head on
// to state 6. The filter chains replace it.
class FilteringStages {
public:
    FilteringStages() = default;
    virtual ~FilteringStages();
    FilteringStages(const FilteringStages&) = delete;
    FilteringStages& operator=(const FilteringStages&) = delete;

    // State 1, "Filtering request headers"; sets the next state.
    virtual void filter_request_headers(RequestHandler& handler);
    // State 5, "Filtering response headers"; sets the next state.
    virtual void filter_response_headers(RequestHandler& handler);
};

}  // namespace kelp

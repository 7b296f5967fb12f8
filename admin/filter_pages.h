// The filter editor pages: "filters" shows the list and one filter, as its settings form
// or as the raw text of its section; its form posts to "update-filter", which applies the
// edited settings and then runs the pressed button's command; "new-filter" asks for the
// type and name of a new filter and posts to "add-filter".
//
// The pages change the filter manager in memory only; the configuration watcher saves a
// modified list. Each page reads or changes the list under the manager's lock and sends its
// answer after leaving it, so that a slow client keeps no other editor waiting.
#pragma once

#include <atomic>
#include <string>

#include "foundation/url/parameter_list.h"

namespace kelp {

class AdminExchange;
class FilterManager;

// What "update-filter" does with a posted form, under the manager's lock: the apply, then
// the command; the answer is the URL to send the browser to. filtering: the switch that
// deleting the last filter turns off.
std::string run_filter_command(FilterManager& manager, const ParameterList& form,
                               std::atomic<bool>& filtering);

// What "add-filter" does with a posted form, under the manager's lock; the URL to send the
// browser to. Adding the first filter turns the filtering switch on.
std::string run_add_filter_command(FilterManager& manager, const ParameterList& form,
                                   std::atomic<bool>& filtering);

// "filters": the editor; query "no" selects the filter ("*" the last), "raw" the raw view.
void filters_page(AdminExchange& exchange);
// "update-filter": the form target of the editor; a 302 to the editor or to a help page.
void update_filter_page(AdminExchange& exchange);
// "new-filter": the form for a new filter.
void new_filter_page(AdminExchange& exchange);
// "add-filter": its target; a 302 to the editor or to the help page.
void add_filter_page(AdminExchange& exchange);

}  // namespace kelp

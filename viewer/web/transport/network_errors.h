#pragma once
// One place that knows which network errors are a normal end (a peer closing, an
// operation cancelled at shutdown, an idle page timing out) and reports only the others,
// through a log that a flood of them cannot flood.

#include <boost/system/error_code.hpp>
#include <string_view>

namespace viewer {

void report_network_error(const boost::system::error_code& error, std::string_view during);
// A failure that is no error code (what a handler threw), through the same log.
void report_network_failure(std::string_view what, std::string_view during);

}  // namespace viewer

#pragma once
// One place that knows which network errors are a normal end (a peer closing, an
// operation cancelled at shutdown, an idle page timing out) and reports only the others,
// through a log that a flood of them cannot flood.

#include <boost/system/error_code.hpp>
#include <string_view>

#include "viewer/rate_limited_log.h"

namespace viewer {

void report_network_error(const boost::system::error_code& error, std::string_view during);

// Where the page's connections report what goes wrong: standard error, rate-limited.
RateLimitedLog& network_error_log();

}  // namespace viewer

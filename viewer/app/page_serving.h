#pragma once
// Serving the page: the tokens it asks for, its address opened, and what to open in a
// browser printed, the only place a token is ever shown.

#include <boost/asio/any_io_executor.hpp>
#include <memory>

#include "viewer/app/options.h"
#include "viewer/web/transport/listener.h"
#include "viewer/web/transport/page_context.h"

namespace viewer {

// The listener serving the page on options.http from the web threads (`web`), with `access`
// set to the tokens it asks for; nullptr, after saying why, when the page cannot be served.
std::shared_ptr<Listener> serve_page(const boost::asio::any_io_executor& web, PageContext& context,
                                     AccessTokens& access, const ViewerOptions& options);

}  // namespace viewer

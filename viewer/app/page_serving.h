#pragma once
// Serving the page: its certificate, the tokens it asks for, its address opened, and what to
// open in a browser printed, the only place a token is ever shown.

#include <boost/asio/any_io_executor.hpp>
#include <memory>

#include "viewer/app/options.h"
#include "viewer/web/transport/listener.h"
#include "viewer/web/transport/page_context.h"

namespace viewer {

// The certificate and key of options.tls_certificate and tls_key read and checked, in `tls`
// (null without them: plain HTTP). False, after saying why in one line, when they will not do;
// a key others may read is only warned of.
bool prepare_page_tls(const ViewerOptions& options, std::shared_ptr<PageTls>& tls);

// The listener serving the page on options.http from the web threads (`web`), over `tls` if
// any, with `access` set to the tokens it asks for; nullptr, after saying why, when the page
// cannot be served.
std::shared_ptr<Listener> serve_page(const boost::asio::any_io_executor& web, PageContext& context,
                                     AccessTokens& access, const ViewerOptions& options,
                                     const std::shared_ptr<PageTls>& tls);

}  // namespace viewer

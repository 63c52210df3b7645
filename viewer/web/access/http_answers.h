#pragma once
// The viewer's HTTP answers as every request is answered: its headers (no caching, no sniffing,
// the page framed by no one), and the short ones that refuse, redirect or take the browser on.

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string_view>

namespace viewer {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

// An answer to `request` of `type` holding `body` (none for HEAD), with the viewer's headers.
HttpResponse make_response(const HttpRequest& request, boost::beast::http::status status, std::string_view type,
                           std::string_view body);
// A redirect (303) to `location` on this viewer, not cached.
HttpResponse redirect(const HttpRequest& request, std::string_view location);
// A page that takes the browser on to `location` on this viewer, not cached.
HttpResponse refresh_page(const HttpRequest& request, std::string_view location);
// A short plain-text refusal, closing the connection.
HttpResponse refusal(const HttpRequest& request, boost::beast::http::status status, std::string_view why);

}  // namespace viewer

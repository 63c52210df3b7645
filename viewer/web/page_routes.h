#pragma once
// The answers to the page's plain HTTP requests: its files, and the modules the viewer writes
// for it (the colour map, the page's protocol).

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace viewer {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

HttpResponse answer_page_request(const HttpRequest& request);
// A redirect (303) to `location` on this viewer, not cached.
HttpResponse redirect(const HttpRequest& request, std::string_view location);
// A page that takes the browser on to `location` on this viewer, not cached.
HttpResponse refresh_page(const HttpRequest& request, std::string_view location);
// A short plain-text refusal, closing the connection.
HttpResponse refusal(const HttpRequest& request, boost::beast::http::status status, std::string_view why);

}  // namespace viewer

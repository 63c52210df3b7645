/*
 * Builds complete HTTP responses for the page's plain requests. One helper sets the headers common
 * to all of them, and the public functions then overwrite what differs, such as caching or
 * keep-alive. Requests are answered from the two generated modules first and from the built-in
 * files after that; the rest gets a 404.
 */
#include "viewer/web/page_routes.h"

#include <boost/beast/version.hpp>
#include <string>

#include "viewer/console/program_output.h"
#include "viewer/web/colour_module.h"
#include "viewer/web/frame_ancestors.h"
#include "viewer/web/page_assets.h"
#include "viewer/web/page_protocol.h"

namespace viewer {

namespace http = boost::beast::http;

namespace {

HttpResponse make_response(const HttpRequest& request, http::status status, std::string_view type,
                           std::string_view body) {
  HttpResponse response{status, request.version()};
  response.set(http::field::server, PROGRAM_NAME);
  response.set(http::field::content_type, type);
  response.set(http::field::cache_control, "no-cache");
  response.set("X-Content-Type-Options", "nosniff");
  // Framed by no one; a session serving a viewer that names who may frame it says so instead.
  static const std::string policy = content_security_policy({});
  response.set("Content-Security-Policy", policy);
  response.keep_alive(request.keep_alive());
  // A HEAD answer carries no body but still states the length a GET would have: 10 for "not
  // found\n". The length is therefore taken from the argument and not from the response's body.
  if (request.method() != http::verb::head) response.body() = std::string(body);
  response.content_length(body.size());
  return response;
}

}  // namespace

HttpResponse refusal(const HttpRequest& request, http::status status, std::string_view why) {
  HttpResponse response = make_response(request, status, "text/plain; charset=utf-8", std::string(why) + "\n");
  // Overrides the keep-alive that make_response copied from the request, so the connection ends
  // even if the client asked to keep it.
  response.keep_alive(false);
  return response;
}

HttpResponse redirect(const HttpRequest& request, std::string_view location) {
  HttpResponse response = make_response(request, http::status::see_other, "text/plain; charset=utf-8", "");
  response.set(http::field::location, location);
  response.set(http::field::cache_control, "no-store");
  return response;
}

HttpResponse refresh_page(const HttpRequest& request, std::string_view location) {
  // The address goes into HTML attributes: written so that it cannot end them.
  std::string escaped;
  // One pass over the original characters, so the ampersands it adds are not escaped again.
  // "/?a=1&b=2" becomes "/?a=1&amp;b=2", which the browser turns back when it reads the attribute.
  for (const char c : location) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      default: escaped += c;
    }
  }
  std::string body = "<!doctype html><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"0; url=";
  body.append(escaped).append("\"><title>heatplate</title><p><a href=\"").append(escaped);
  body.append("\">Open the page</a></p>\n");
  HttpResponse response = make_response(request, http::status::ok, "text/html; charset=utf-8", body);
  response.set(http::field::cache_control, "no-store");
  return response;
}

HttpResponse answer_page_request(const HttpRequest& request) {
  if (request.method() != http::verb::get && request.method() != http::verb::head) {
    HttpResponse response = refusal(request, http::status::method_not_allowed, "only GET and HEAD are served");
    // HTTP requires a 405 answer to list the methods that are allowed.
    response.set(http::field::allow, "GET, HEAD");
    return response;
  }
  const auto target = request.target();
  std::string_view path(target.data(), target.size());
  // The query plays no part in the choice: "/colour-map.js?x=1" is looked up as "/colour-map.js".
  // Without a '?', find gives npos and the whole target stays.
  path = path.substr(0, path.find('?'));
  // The generated modules are matched before the built-in files, so a file under the same path
  // would not be reached.
  if (path == "/colour-map.js") {
    return make_response(request, http::status::ok, "text/javascript; charset=utf-8", colour_module());
  }
  if (path == "/page-protocol.js") {
    return make_response(request, http::status::ok, "text/javascript; charset=utf-8", page_protocol_module());
  }
  if (const PageAsset* asset = find_page_asset(path)) {
    return make_response(request, http::status::ok, asset->content_type, asset->body);
  }
  HttpResponse response = make_response(request, http::status::not_found, "text/plain; charset=utf-8", "not found\n");
  return response;
}

}  // namespace viewer

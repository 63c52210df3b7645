/*
 * Builds complete responses in memory for the caller to send. The other functions all start from
 * make_response and then overwrite single headers or the connection setting, so a header added
 * there reaches every answer. Because `set` replaces a field of the same name, those later changes
 * must follow the call.
 */
#include "viewer/web/access/http_answers.h"

#include <boost/beast/http/field.hpp>
#include <string>

#include "viewer/console/program_output.h"
#include "viewer/web/access/frame_ancestors.h"

namespace viewer {

namespace http = boost::beast::http;

HttpResponse make_response(const HttpRequest& request, http::status status, std::string_view type,
                           std::string_view body) {
  HttpResponse response{status, request.version()};
  response.set(http::field::server, PROGRAM_NAME);
  response.set(http::field::content_type, type);
  response.set(http::field::cache_control, "no-cache");
  response.set("X-Content-Type-Options", "nosniff");
  // Framed by no one; a session serving a viewer that names who may frame it says so instead.
  static const std::string policy = content_security_policy({});
  // Built on the first call and reused by later ones; with no ancestors given it ends in
  // "frame-ancestors 'none'".
  response.set("Content-Security-Policy", policy);
  response.keep_alive(request.keep_alive());
  if (request.method() != http::verb::head) response.body() = std::string(body);
  // Taken from `body`, not from the response, so a HEAD answer carries no body but declares the
  // length a GET would have.
  response.content_length(body.size());
  return response;
}

HttpResponse refusal(const HttpRequest& request, http::status status, std::string_view why) {
  HttpResponse response = make_response(request, status, "text/plain; charset=utf-8", std::string(why) + "\n");
  // Overrides the keep-alive choice that make_response copied from the request.
  response.keep_alive(false);
  return response;
}

HttpResponse redirect(const HttpRequest& request, std::string_view location) {
  // After a 303 the browser fetches `location` with GET, even if this request was a POST.
  HttpResponse response = make_response(request, http::status::see_other, "text/plain; charset=utf-8", "");
  response.set(http::field::location, location);
  response.set(http::field::cache_control, "no-store");
  return response;
}

HttpResponse refresh_page(const HttpRequest& request, std::string_view location) {
  // The address goes into HTML attributes: written so that it cannot end them.
  std::string escaped;
  // Going character by character from the original keeps an added ampersand from being escaped
  // again: "/?a=1&b=2" becomes "/?a=1&amp;b=2".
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
  // The same escaped address serves twice: in the automatic refresh and in a link for a browser
  // that does not follow it.
  body.append(escaped).append("\"><title>heatplate</title><p><a href=\"").append(escaped);
  body.append("\">Open the page</a></p>\n");
  HttpResponse response = make_response(request, http::status::ok, "text/html; charset=utf-8", body);
  response.set(http::field::cache_control, "no-store");
  return response;
}

}  // namespace viewer

#include "viewer/web/transport/page_routes.h"

#include <string>

#include "viewer/web/access/http_answers.h"
#include "viewer/web/protocol/colour_module.h"
#include "viewer/web/protocol/page_assets.h"
#include "viewer/web/protocol/page_protocol.h"

namespace viewer {

namespace http = boost::beast::http;

HttpResponse answer_page_request(const HttpRequest& request) {
  if (request.method() != http::verb::get && request.method() != http::verb::head) {
    HttpResponse response = refusal(request, http::status::method_not_allowed, "only GET and HEAD are served");
    response.set(http::field::allow, "GET, HEAD");
    return response;
  }
  const auto target = request.target();
  std::string_view path(target.data(), target.size());
  path = path.substr(0, path.find('?'));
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

#include "viewer/web/access/page_access.h"

#include <boost/beast/http/field.hpp>

#include "viewer/web/access/access_token.h"

namespace viewer {

namespace http = boost::beast::http;

namespace {

constexpr std::string_view TOKEN_PARAMETER = "token";
constexpr std::string_view WATCH_PARAMETER = "watch";

std::string cookie_name(unsigned short port) { return "heatplate-view-" + std::to_string(port); }

std::string_view query_of(std::string_view target) {
  const auto question = target.find('?');
  return question == std::string_view::npos ? std::string_view{} : target.substr(question + 1);
}

// The value of the first "name=value" among those between `separator`s, spaces trimmed.
std::optional<std::string_view> find_value(std::string_view text, char separator, std::string_view name) {
  while (!text.empty()) {
    const auto end = text.find(separator);
    std::string_view pair = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    while (pair.starts_with(' ')) pair.remove_prefix(1);
    while (pair.ends_with(' ')) pair.remove_suffix(1);
    const auto equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == name) return pair.substr(equals + 1);
  }
  return std::nullopt;
}

std::optional<Role> role_of(const AccessTokens& tokens, std::string_view token) {
  // Both are compared, whichever matches: the time taken tells nothing about either.
  const bool steers = tokens_match(token, tokens.steer);
  const bool watches = !tokens.watch.empty() && tokens_match(token, tokens.watch);
  if (steers) return Role::steer;
  if (watches) return Role::watch;
  return std::nullopt;
}

std::string_view view(boost::beast::string_view text) { return {text.data(), text.size()}; }

// Whether `query` has the parameter `name`, with a value or without ("watch", "watch=1").
bool has_parameter(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const auto end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view{} : query.substr(end + 1);
    if (pair.substr(0, pair.find('=')) == name) return true;
  }
  return false;
}

AccessGrant grant_for(const AccessTokens& tokens, const HttpRequest& request, unsigned short port) {
  if (!tokens.required()) return {Role::steer, false, false};
  const auto target = view(request.target());
  if (const auto in_address = find_value(query_of(target), '&', TOKEN_PARAMETER)) {
    return {role_of(tokens, *in_address), true, true};
  }
  if (const auto in_cookie = find_value(view(request[http::field::cookie]), ';', cookie_name(port))) {
    return {role_of(tokens, *in_cookie), false, true};
  }
  return {std::nullopt, false, false};
}

}  // namespace

AccessGrant check_access(const AccessTokens& tokens, const HttpRequest& request, unsigned short port) {
  AccessGrant grant = grant_for(tokens, request, port);
  // Anyone let in may choose to only watch (a notebook's view of the run does): never the other way.
  if (grant.role && has_parameter(query_of(view(request.target())), WATCH_PARAMETER)) grant.role = Role::watch;
  return grant;
}

std::string target_without_token(std::string_view target) {
  const auto question = target.find('?');
  std::string out(target.substr(0, question));
  if (question == std::string_view::npos) return out;
  std::string_view rest = target.substr(question + 1);
  char separator = '?';
  while (!rest.empty()) {
    const auto end = rest.find('&');
    const std::string_view pair = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (pair.empty() || pair.substr(0, pair.find('=')) == TOKEN_PARAMETER) continue;
    out += separator;
    out += pair;
    separator = '&';
  }
  return out;
}

HttpResponse enter_with_cookie(const HttpRequest& request, unsigned short port, bool encrypted) {
  const std::string cleaned = target_without_token(view(request.target()));
  // Only ever on to this viewer: browsers read "//host" and "/\\host" as another host.
  const bool stays_here = cleaned.starts_with('/') && !cleaned.starts_with("//") && !cleaned.starts_with("/\\");
  const std::string_view location = stays_here ? std::string_view(cleaned) : std::string_view("/");
  // A browser keeps a SameSite=Strict cookie out of every request of a navigation another
  // site started, redirects included: the address followed from a link in a web mail or chat
  // would come back refused. Then the way on is a page of ours whose refresh starts a new
  // navigation, from this site (and in place of this one in the history).
  HttpResponse response =
      request["Sec-Fetch-Site"] == "cross-site" ? refresh_page(request, location) : redirect(request, location);
  // The token the address carried, even where the page asked for only watches (?watch): this
  // browser's other pages of the viewer keep the role their token gives them.
  const std::string token(find_value(query_of(view(request.target())), '&', TOKEN_PARAMETER).value_or(""));
  // For this browser's session only; out of the page's scripts' reach; over TLS, never sent
  // without it.
  response.set(http::field::set_cookie,
               cookie_name(port) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict" + (encrypted ? "; Secure" : ""));
  return response;
}

HttpResponse refuse_without_token(const HttpRequest& request, const AccessGrant& grant) {
  const std::string why = grant.token_shown ? "That token is not this viewer's."
                                            : "This viewer is open only to those who have its address with the token.";
  return refusal(request, http::status::forbidden,
                 why + " Open the address heatplate-view printed when it started: the one with ?token= in it.");
}

}  // namespace viewer

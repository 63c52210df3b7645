#pragma once
// Who may open the page when it is served beyond this machine. Anyone who reaches the
// address could steer the run, so the viewer asks for a token, as notebook servers do:
//   - The address the viewer prints carries it (/?token=...). The first request with it is
//     answered with a cookie holding the token and a redirect to the same address without
//     it, so it stays out of the address bar and the history. (Followed from another site's
//     link, a page of ours takes the browser on instead: the redirect would not carry it.)
//   - Every request after that (the page's files, the WebSocket) shows the cookie. The
//     cookie's name has the port in it: browsers keep cookies per host, not per port.
//   - Two tokens: one steers the run, the other only watches it.
//   - A request with "watch" in its query (/?watch, /ws?watch) only watches, whatever its
//     token: a notebook shows the run this way, so that what it frames cannot steer.
// Loopback serving asks for no token unless one is given.

#include <boost/beast/http/message.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "viewer/web/access/http_answers.h"
#include "viewer/web/protocol/page_protocol.h"

namespace viewer {

struct AccessTokens {
  std::string steer;  // both empty: no token is asked for
  std::string watch;
  bool required() const { return !steer.empty(); }
};

// What a request presents, and what it may do with it.
struct AccessGrant {
  std::optional<Role> role;       // none: refused
  bool token_in_address = false;  // came as ?token=: answer with the cookie and a redirect
  bool token_shown = false;       // any token at all, right or wrong
};

AccessGrant check_access(const AccessTokens& tokens, const HttpRequest& request, unsigned short port);

// The answer to a page request whose token (a valid one) came in its address: the cookie
// holding it (Secure where the page is `encrypted`, over TLS), and the way on to the same
// address without the token (always one on this viewer).
HttpResponse enter_with_cookie(const HttpRequest& request, unsigned short port, bool encrypted);
// The answer to a request without a valid token: how to get in, never the page.
HttpResponse refuse_without_token(const HttpRequest& request, const AccessGrant& grant);

// `target` without its token parameter ("/?plots=off&token=x" -> "/?plots=off").
std::string target_without_token(std::string_view target);

}  // namespace viewer

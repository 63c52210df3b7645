#pragma once
// Who may show the page inside theirs (an iframe): by default no one, since a framed steering
// page could be clicked on by a stranger's site without its user seeing what the clicks do.
// A notebook shows the live view in its output: the viewer may name the notebook's origin
// (--frame-ancestor http://localhost:8888), and only the origins named go into the page's
// Content-Security-Policy. An origin is taken only in the plain form scheme://host[:port], so
// that nothing given can widen the policy (a wildcard, a scheme alone) or add to it (a quote,
// a space or a semicolon starts another source or directive).

#include <string>
#include <string_view>
#include <vector>

namespace viewer {

struct ParsedOrigin {
  std::string origin;  // lower case, as browsers compare it; empty with a problem
  std::string problem;
};

// "http://localhost:8888", "https://notebooks.example.org", "http://[::1]:8888".
ParsedOrigin parse_frame_ancestor(std::string_view text);

// The Content-Security-Policy of everything the viewer serves, framed only by `ancestors`
// (origins as parse_frame_ancestor gives them), or by no one when there are none.
std::string content_security_policy(const std::vector<std::string>& ancestors);

}  // namespace viewer

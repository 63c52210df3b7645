#pragma once
// Whether this build can serve the page over TLS. The Linux builds link OpenSSL; the Windows
// one cannot (Debian has no OpenSSL for mingw-w64), nor a cross build whose target has none:
// they refuse --tls-cert and --tls-key.

namespace viewer {

#if HEATPLATE_WITH_TLS
inline constexpr bool TLS_BUILT_IN = true;
#else
inline constexpr bool TLS_BUILT_IN = false;
#endif

// How a build without TLS says so, and what to do instead.
inline constexpr const char* NO_TLS_HERE =
    "this build of heatplate-view has no TLS (--tls-cert, --tls-key): serve its page through a reverse proxy that "
    "speaks HTTPS, or watch it from afar through an SSH tunnel (see the README, \"Sharing the view\")";

}  // namespace viewer

#pragma once
// The certificate and key the page is served with over TLS (--tls-cert, --tls-key), read
// and checked once at start, before anything is served: a key that is not the certificate's,
// a certificate out of its dates, a file that cannot be read or is not PEM is said in one
// line. TLS 1.2 and 1.3 only, with OpenSSL's own choice of ciphers.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#if HEATPLATE_WITH_TLS
#include <boost/asio/ssl/context.hpp>
#endif

namespace viewer {

class PageTls {
 public:
#if HEATPLATE_WITH_TLS
  boost::asio::ssl::context& context() noexcept { return context_; }

 private:
  boost::asio::ssl::context context_{boost::asio::ssl::context::tls_server};
#endif
};

struct LoadedTls {
  std::shared_ptr<PageTls> tls;       // null when `problem` says why
  std::string problem;                // one line
  std::vector<std::string> warnings;  // served all the same
};

// Where TLS is not built in, always a problem (tls_support.h).
LoadedTls load_page_tls(const std::filesystem::path& certificate, const std::filesystem::path& key);

}  // namespace viewer

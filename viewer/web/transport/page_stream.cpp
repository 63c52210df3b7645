#include "viewer/web/transport/page_stream.h"

#if HEATPLATE_WITH_TLS
#include "viewer/web/transport/page_tls.h"
#endif

namespace viewer {

PageStream::PageStream(boost::asio::ip::tcp::socket&& socket, PageTls* tls) : stream_(over(std::move(socket), tls)) {}

PageStream::Either PageStream::over(boost::asio::ip::tcp::socket&& socket, [[maybe_unused]] PageTls* tls) {
#if HEATPLATE_WITH_TLS
  if (tls) return Either(std::in_place_type<Tls>, std::move(socket), tls->context());
#endif
  return Either(std::in_place_type<Plain>, std::move(socket));
}

boost::beast::tcp_stream& PageStream::tcp() noexcept {
#if HEATPLATE_WITH_TLS
  if (Tls* tls = std::get_if<Tls>(&stream_)) return boost::beast::get_lowest_layer(*tls);
#endif
  return *std::get_if<Plain>(&stream_);
}

}  // namespace viewer

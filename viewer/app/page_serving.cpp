/*
 * Gets the page ready for browsers: loads the certificate, settles the tokens, opens the listener
 * and prints the addresses to open. The pointer prepare_page_tls fills is meant for serve_page,
 * where null means plain HTTP. Either function reports its own failure and returns false or null.
 */
#include "viewer/app/page_serving.h"

#include <boost/asio/ip/host_name.hpp>
#include <string>
#include <system_error>

#include "viewer/console/program_output.h"
#include "viewer/files/address_text.h"
#include "viewer/web/access/access_token.h"

namespace viewer {

bool prepare_page_tls(const ViewerOptions& options, std::shared_ptr<PageTls>& tls) {
  // Without a certificate this is a success too, and `tls` stays as it was.
  if (!options.tls_certificate || !options.tls_key) return true;
  LoadedTls loaded = load_page_tls(*options.tls_certificate, *options.tls_key);
  // Warnings are printed even if loading failed, and do not stop the page by themselves.
  for (const std::string& warning : loaded.warnings) complain("warning: " + warning);
  if (!loaded.problem.empty()) {
    complain(loaded.problem);
    return false;
  }
  tls = std::move(loaded.tls);
  return true;
}

std::shared_ptr<Listener> serve_page(const boost::asio::any_io_executor& web, PageContext& context,
                                     AccessTokens& access, const ViewerOptions& options,
                                     const std::shared_ptr<PageTls>& tls) {
  if (options.tokens_in_use()) {
    try {
      // A token given is used as it is; only a missing one is made (value_or would make both).
      access = {options.token ? *options.token : make_token(),
                options.watch_token ? *options.watch_token : make_token()};
    } catch (const std::system_error& error) {
      complain(std::string("cannot make a token for the page: ") + error.what());
      return nullptr;
    }
  }
  const bool encrypted = tls != nullptr;
  auto listener = std::make_shared<Listener>(web, context, tls);
  if (const std::string error = listener->open(options.http); !error.empty()) {
    complain(error);
    return nullptr;
  }
  // Read after open(), since port 0 in the options becomes a real port only then.
  const auto served = listener->local_endpoint();
  listener->run();
  const std::string steer_query = access.required() ? "?token=" + access.steer : "";
  say("Open " + page_address(served, encrypted) + steer_query + " in a browser to watch and steer the plate.");
  std::string shared_address = page_address(served, encrypted);
  if (served.address().is_unspecified()) {
    boost::system::error_code no_name;
    const std::string name = boost::asio::ip::host_name(no_name);
    if (!no_name && !name.empty())
      shared_address = page_scheme(encrypted) + "://" + host_and_port(name, served.port()) + "/";
    say("It is served on every address of this machine: from elsewhere, open " + shared_address + steer_query +
        " (or use the machine's address with port " + std::to_string(served.port()) + ").");
  }
  if (access.required()) {
    say("Watch only (the plate and plots, no steering): " + shared_address + "?token=" + access.watch);
  }
  return listener;
}

}  // namespace viewer

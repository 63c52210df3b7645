#include "viewer/web/transport/page_tls.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include "viewer/files/output_file.h"
#include "viewer/web/transport/tls_support.h"

#if HEATPLATE_WITH_TLS
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#endif

namespace viewer {

#if HEATPLATE_WITH_TLS
namespace {

namespace fs = std::filesystem;

struct OpenSslFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
  void operator()(X509* certificate) const { X509_free(certificate); }
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
template <class T>
using Owned = std::unique_ptr<T, OpenSslFree>;

// A key that needs a passphrase is refused, never asked for on the terminal: the viewer may
// run with no one at it.
int no_passphrase(char* /*buffer*/, int /*size*/, int /*writing*/, void* /*data*/) { return 0; }

// The whole file, or empty with `problem` set.
std::string read_whole(const fs::path& path, const std::string& what, std::string& problem) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    problem = "cannot read " + what + " " + utf8_of(path) + ": " + std::generic_category().message(errno);
    return {};
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) problem = "cannot read " + what + " " + utf8_of(path);
  return text.str();
}

Owned<BIO> memory_of(const std::string& text) {
  return Owned<BIO>(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

std::string time_text(const ASN1_TIME* time) {
  const Owned<BIO> out(BIO_new(BIO_s_mem()));
  if (!out || ASN1_TIME_print(out.get(), time) != 1) return "(a date OpenSSL cannot print)";
  char* data = nullptr;
  const long length = BIO_get_mem_data(out.get(), &data);
  return {data, static_cast<std::size_t>(length)};
}

// Why the last OpenSSL call failed, and its queue of errors emptied for the next.
std::string openssl_reason() {
  const unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  const char* reason = ERR_reason_error_string(code);
  return reason ? reason : "unknown error";
}

// TLS 1.2 and 1.3 only, no compression (CRIME) and no renegotiation (a peer's way to make
// the viewer work); the ciphers are OpenSSL's default list.
std::string set_up(boost::asio::ssl::context& context) {
  using ssl = boost::asio::ssl::context;
  boost::system::error_code error;
  context.set_options(ssl::default_workarounds | ssl::no_compression | ssl::single_dh_use | ssl::no_sslv2 |
                          ssl::no_sslv3 | ssl::no_tlsv1 | ssl::no_tlsv1_1,
                      error);
  if (error) return "cannot set up TLS: " + error.message();
  SSL_CTX* native = context.native_handle();
  SSL_CTX_set_options(native, SSL_OP_NO_RENEGOTIATION);
  if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1) return "cannot set up TLS: " + openssl_reason();
  return {};
}

}  // namespace

LoadedTls load_page_tls(const fs::path& certificate, const fs::path& key) {
  LoadedTls loaded;
  std::string& problem = loaded.problem;
  const std::string certificate_name = "the TLS certificate " + utf8_of(certificate);
  const std::string key_name = "the TLS key " + utf8_of(key);

  const std::string certificate_text = read_whole(certificate, "the TLS certificate", problem);
  if (!problem.empty()) return loaded;
  const std::string key_text = read_whole(key, "the TLS key", problem);
  if (!problem.empty()) return loaded;

  const Owned<BIO> certificate_bio = memory_of(certificate_text);
  const Owned<X509> leaf(certificate_bio ? PEM_read_bio_X509(certificate_bio.get(), nullptr, no_passphrase, nullptr)
                                         : nullptr);
  if (!leaf) {
    ERR_clear_error();
    problem = certificate_name + " is not a PEM certificate (a file that begins -----BEGIN CERTIFICATE-----)";
    return loaded;
  }
  const Owned<BIO> key_bio = memory_of(key_text);
  const Owned<EVP_PKEY> private_key(key_bio ? PEM_read_bio_PrivateKey(key_bio.get(), nullptr, no_passphrase, nullptr)
                                            : nullptr);
  if (!private_key) {
    ERR_clear_error();
    problem = key_text.find("ENCRYPTED") != std::string::npos
                  ? key_name +
                        " needs a passphrase, which the viewer does not ask for: write it out without one "
                        "(openssl pkey -in " +
                        utf8_of(key) + " -out plain.key) and keep that file to yourself"
                  : key_name + " is not a PEM private key (a file that begins -----BEGIN PRIVATE KEY-----)";
    return loaded;
  }
  if (X509_cmp_current_time(X509_get0_notBefore(leaf.get())) > 0) {
    problem = certificate_name + " is not valid yet: it is valid from " + time_text(X509_get0_notBefore(leaf.get()));
    return loaded;
  }
  if (X509_cmp_current_time(X509_get0_notAfter(leaf.get())) < 0) {
    problem = certificate_name + " has expired: it was valid until " + time_text(X509_get0_notAfter(leaf.get()));
    return loaded;
  }
  if (X509_check_private_key(leaf.get(), private_key.get()) != 1) {
    ERR_clear_error();
    problem = key_name + " is not the key of " + certificate_name + ": give the key the certificate was made for";
    return loaded;
  }

  std::error_code no_status;
  const auto permissions = fs::status(key, no_status).permissions();
  if (!no_status && (permissions & (fs::perms::group_read | fs::perms::others_read)) != fs::perms::none) {
    loaded.warnings.push_back(key_name +
                              " can be read by other users of this machine, who could pose as this "
                              "viewer: chmod 600 " +
                              utf8_of(key));
  }

  auto tls = std::make_shared<PageTls>();
  if (problem = set_up(tls->context()); !problem.empty()) return loaded;
  boost::system::error_code error;
  // The chain: the certificate, then any certificates of the authorities between it and one the browsers trust.
  tls->context().use_certificate_chain(boost::asio::buffer(certificate_text), error);
  if (error) {
    problem = certificate_name + " cannot be served: " + error.message();
    return loaded;
  }
  if (SSL_CTX_use_PrivateKey(tls->context().native_handle(), private_key.get()) != 1) {
    problem = key_name + " cannot be served: " + openssl_reason();
    return loaded;
  }
  loaded.tls = std::move(tls);
  return loaded;
}

#else

LoadedTls load_page_tls(const std::filesystem::path& /*certificate*/, const std::filesystem::path& /*key*/) {
  return {nullptr, NO_TLS_HERE, {}};
}

#endif

}  // namespace viewer

/*
 * Builds a small certificate authority in memory with OpenSSL and writes what it signs, with the
 * keys, into a folder. One authority key signs the server certificates, which share a single
 * server key and differ in serial number and dates; one more certificate is signed by the server
 * key itself. Every OpenSSL result that could signal failure goes through one checking step that
 * throws, and owning pointers free what was made so far. The caller gets back the paths, together
 * with a hash of the server's public key.
 */
#include "test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace viewer_test {

namespace fs = std::filesystem;

namespace {

// One deleter with an overload for each OpenSSL type, so a single smart pointer template serves
// them all and picks the right free function at compile time.
struct OpenSslFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
  void operator()(X509* certificate) const { X509_free(certificate); }
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
template <class T>
using Owned = std::unique_ptr<T, OpenSslFree>;

constexpr long HOUR = 3600;
constexpr long DAY = 24 * HOUR;

// Throws, so a raw OpenSSL pointer must be freed before the check that follows its use; what an
// Owned holds is released as the stack unwinds.
void check(bool done, const char* step) {
  if (!done) throw std::runtime_error(std::string("making the test certificates: ") + step + " failed");
}

Owned<EVP_PKEY> new_key() {
  Owned<EVP_PKEY> key(EVP_EC_gen("P-256"));
  check(key != nullptr, "EVP_EC_gen");
  return key;
}

// `value` is in OpenSSL's configuration syntax, where a leading "critical," marks the extension as
// one a verifier may not ignore.
void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  // The context starts uninitialised, so its configuration database is set to none before OpenSSL
  // parses a value with it.
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  check(extension != nullptr, "X509V3_EXT_conf_nid");
  // X509_add_ext adds a copy, at the end for -1, so the original is freed here whether or not the
  // call succeeded, and before the check can throw.
  const int added = X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
  check(added == 1, "X509_add_ext");
}

// Both ends are offsets from the moment of making: {-DAY, -HOUR} ran from 24 hours ago until one
// hour ago.
struct Validity {
  long from;   // seconds from now
  long until;  // seconds from now
};

// Signed by `issuer_key` as `issuer` (itself, for the authority or a self-signed one).
Owned<X509> new_certificate(const char* name, EVP_PKEY* key, Validity validity, X509* issuer, EVP_PKEY* issuer_key,
                            bool authority, long serial) {
  Owned<X509> certificate(X509_new());
  check(certificate != nullptr, "X509_new");
  X509* made = certificate.get();
  // Versions are numbered from zero, so 2 means X.509 v3, the version that allows the extensions
  // added below.
  check(X509_set_version(made, 2) == 1, "X509_set_version");
  check(ASN1_INTEGER_set(X509_get_serialNumber(made), serial) == 1, "ASN1_INTEGER_set");
  check(X509_gmtime_adj(X509_getm_notBefore(made), validity.from) != nullptr, "X509_gmtime_adj");
  check(X509_gmtime_adj(X509_getm_notAfter(made), validity.until) != nullptr, "X509_gmtime_adj");
  check(X509_set_pubkey(made, key) == 1, "X509_set_pubkey");
  X509_NAME* subject = X509_get_subject_name(made);
  check(X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name), -1, -1,
                                   0) == 1,
        "X509_NAME_add_entry_by_txt");
  // With no issuer the certificate names itself as its issuer, which works only because its
  // subject has been filled in above.
  X509* signer = issuer ? issuer : made;
  check(X509_set_issuer_name(made, X509_get_subject_name(signer)) == 1, "X509_set_issuer_name");
  if (authority) {
    add_extension(made, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(made, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(made, signer, NID_basic_constraints, "critical,CA:FALSE");
    // A client that checks the name compares an address with the IP entry and a host name with the
    // DNS one, so both ways of reaching the loopback server match.
    add_extension(made, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add_extension(made, signer, NID_ext_key_usage, "serverAuth");
  }
  // Signing comes last because the signature covers the names, dates, key and extensions; a change
  // after it would make the certificate fail verification.
  check(X509_sign(made, issuer_key, EVP_sha256()) > 0, "X509_sign");
  return certificate;
}

Owned<BIO> file_bio(const fs::path& path) {
  Owned<BIO> bio(BIO_new_file(path.c_str(), "wb"));
  check(bio != nullptr, "BIO_new_file");
  return bio;
}

void write_certificate(const fs::path& path, X509* certificate) {
  check(PEM_write_bio_X509(file_bio(path).get(), certificate) == 1, "PEM_write_bio_X509");
}

void write_key(const fs::path& path, EVP_PKEY* key, fs::perms permissions) {
  // The temporary BIO lives until the end of this statement, so the file is flushed and closed
  // before its permissions are set. No cipher is given, so the key is written unencrypted.
  check(PEM_write_bio_PrivateKey(file_bio(path).get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "PEM_write_bio_PrivateKey");
  fs::permissions(path, permissions);
}

std::string public_key_hash(EVP_PKEY* key) {
  // A null pointer makes i2d_PUBKEY allocate the buffer itself; it is freed right after hashing,
  // before the check that may throw.
  unsigned char* der = nullptr;
  const int length = i2d_PUBKEY(key, &der);
  check(length > 0, "i2d_PUBKEY");
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digest_length = 0;
  const int hashed =
      EVP_Digest(der, static_cast<std::size_t>(length), digest.data(), &digest_length, EVP_sha256(), nullptr);
  OPENSSL_free(der);
  check(hashed == 1, "EVP_Digest");
  // Base64 turns each started group of 3 bytes into 4 characters, and EVP_EncodeBlock adds a NUL:
  // 32 digest bytes need 4 * 11 + 1 = 45. The returned length, 44, leaves the NUL out.
  std::vector<unsigned char> text(4 * ((digest_length + 2) / 3) + 1);
  const int written = EVP_EncodeBlock(text.data(), digest.data(), static_cast<int>(digest_length));
  return {reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(written)};
}

}  // namespace

TestCertificates make_test_certificates(const fs::path& folder) {
  // Filled by position, so the order must follow the struct's fields; the empty last one is the
  // hash, set at the end.
  TestCertificates made{folder / "authority.pem",   folder / "certificate.pem",
                        folder / "key.pem",         folder / "readable-key.pem",
                        folder / "expired.pem",     folder / "not-yet-valid.pem",
                        folder / "other-key.pem",   folder / "certificate.der",
                        folder / "self-signed.pem", {}};
  const Owned<EVP_PKEY> authority_key = new_key();
  const Owned<X509> authority = new_certificate("heatplate test authority", authority_key.get(), {-HOUR, DAY}, nullptr,
                                                authority_key.get(), true, 1);
  write_certificate(made.authority, authority.get());

  const Owned<EVP_PKEY> key = new_key();
  // Each call needs a serial of its own, since an issuer's certificates are told apart by serial
  // number; the authority has 1.
  const auto signed_for = [&](Validity validity, long serial) {
    return new_certificate("127.0.0.1", key.get(), validity, authority.get(), authority_key.get(), false, serial);
  };
  const Owned<X509> certificate = signed_for({-HOUR, DAY}, 2);
  write_certificate(made.certificate, certificate.get());
  write_certificate(made.expired, signed_for({-DAY, -HOUR}, 3).get());
  write_certificate(made.not_yet_valid, signed_for({HOUR, DAY}, 4).get());
  // The null issuer and the server's own key as signer leave this one with no chain to the
  // authority.
  write_certificate(made.self_signed,
                    new_certificate("127.0.0.1", key.get(), {-HOUR, DAY}, nullptr, key.get(), false, 5).get());
  write_key(made.key, key.get(), fs::perms::owner_read | fs::perms::owner_write);
  write_key(made.readable_key, key.get(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  write_key(made.other_key, new_key().get(), fs::perms::owner_read | fs::perms::owner_write);

  const Owned<BIO> der = file_bio(made.not_pem);
  check(i2d_X509_bio(der.get(), certificate.get()) == 1, "i2d_X509_bio");
  made.public_key_hash = public_key_hash(key.get());
  return made;
}

}  // namespace viewer_test

#pragma once
// Certificates the tests make for themselves with OpenSSL's API: a test authority, and what
// it signs for 127.0.0.1 and localhost, valid now or out of its dates, all written as PEM into
// a folder of the test's. Nothing is taken from the machine's own store.

#include <filesystem>
#include <string>

namespace viewer_test {

struct TestCertificates {
  std::filesystem::path authority;      // the test authority's certificate: what a client trusts
  std::filesystem::path certificate;    // for 127.0.0.1 and localhost, valid from an hour ago for a day
  std::filesystem::path key;            // its key, readable by its owner alone
  std::filesystem::path readable_key;   // a copy of it that anyone may read
  std::filesystem::path expired;        // the same names and key, valid until an hour ago
  std::filesystem::path not_yet_valid;  // the same names and key, valid from an hour from now
  std::filesystem::path other_key;      // a key of no certificate here
  std::filesystem::path not_pem;        // the certificate in DER, as some tools write it
  std::filesystem::path self_signed;    // for the same names and key, signed by no authority
  // base64 of the SHA-256 of the certificate's public key (its SubjectPublicKeyInfo), as
  // Chromium's --ignore-certificate-errors-spki-list takes it.
  std::string public_key_hash;
};

// Makes them all in `folder`, which exists. Throws std::runtime_error when OpenSSL fails.
TestCertificates make_test_certificates(const std::filesystem::path& folder);

}  // namespace viewer_test

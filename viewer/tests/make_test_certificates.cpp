// Writes the tests' certificates (test_certificates.h) into the folder named, for the tests
// that are no C++ (the page in a browser, the Python client), and prints the certificate's
// public key hash, as Chromium's --ignore-certificate-errors-spki-list takes it.
//
//   heatplate_test_certificates FOLDER

#include <exception>
#include <filesystem>
#include <iostream>

#include "test_certificates.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: heatplate_test_certificates FOLDER\n";
    return 2;
  }
  try {
    std::filesystem::create_directories(argv[1]);
    std::cout << viewer_test::make_test_certificates(argv[1]).public_key_hash << '\n';
  } catch (const std::exception& failure) {
    std::cerr << "heatplate_test_certificates: " << failure.what() << '\n';
    return 1;
  }
  return 0;
}

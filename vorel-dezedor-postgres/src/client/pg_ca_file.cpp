#include <vorel/postgres/pg_ca_file.hpp>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <fstream>
#include <memory>
#include <sstream>

namespace vorel::postgres {
namespace {

constexpr std::string_view begin_marker = "-----BEGIN ";
constexpr std::string_view end_marker = "-----END ";

std::string openssl_text() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "malformed certificate";
  char buffer[256];
  ERR_error_string_n(code, buffer, sizeof buffer);
  return buffer;
}

}  // namespace

std::expected<void, std::string> check_ca_file(std::string_view path) {
  const std::string name(path);
  std::ifstream file(name, std::ios::binary);
  if (!file) return std::unexpected(fmt::format("TLS: ca_file {}: {}", name, std::strerror(errno)));
  std::stringstream content;
  content << file.rdbuf();
  const std::string text = content.str();
  std::size_t certificates = 0;
  std::size_t at = 0;
  while ((at = text.find(begin_marker, at)) != std::string::npos) {
    const auto label_end = text.find("-----", at + begin_marker.size());
    if (label_end == std::string::npos) return std::unexpected(fmt::format("TLS: ca_file {}: malformed PEM block", name));
    const std::string_view label(text.data() + at + begin_marker.size(), label_end - at - begin_marker.size());
    const auto end = text.find(std::string(end_marker) + std::string(label) + "-----", label_end);
    if (end == std::string::npos) return std::unexpected(fmt::format("TLS: ca_file {}: malformed PEM block", name));
    const auto block_end = end + end_marker.size() + label.size() + 5;
    if (label == "CERTIFICATE" || label == "TRUSTED CERTIFICATE" || label == "X509 CERTIFICATE") {
      std::unique_ptr<BIO, decltype(&BIO_free)> bio(
          BIO_new_mem_buf(text.data() + at, static_cast<int>(block_end - at)), &BIO_free);
      std::unique_ptr<X509, decltype(&X509_free)> certificate(
          bio ? PEM_read_bio_X509_AUX(bio.get(), nullptr, nullptr, nullptr) : nullptr, &X509_free);
      if (!certificate) return std::unexpected(fmt::format("TLS: ca_file {}: {}", name, openssl_text()));
      ++certificates;
    }
    at = block_end;
  }
  if (certificates == 0) return std::unexpected(fmt::format("TLS: ca_file {}: no PEM certificate", name));
  return {};
}

}  // namespace vorel::postgres

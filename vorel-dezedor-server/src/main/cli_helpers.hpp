#pragma once
// Failure texts and small value helpers of the command line's subcommands.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <vorel/backend/provider_facts.hpp>

namespace vorel::server {

/// A failed system call, by its errno value.
struct ServiceOsError {
  int code = 0;
};
/// Launch arguments were given for a kernel driver.
struct ServiceDriverArguments {};
/// A value could not be read; `name` says which ("service description").
struct ServiceInvalidValue {
  std::string name;
};
/// An argument text held a NUL character.
struct ServiceNulInText {
  std::string name;
};
/// One element of a list argument held a NUL character.
struct ServiceNulInListElement {
  std::string name;
  std::size_t index = 0;
};

/// Why a call into the service manager failed.
using ServiceError = std::variant<ServiceOsError, ServiceDriverArguments, ServiceInvalidValue,
                                  ServiceNulInText, ServiceNulInListElement>;

/// Words a service manager failure; an OS error reads "<system message> (os error N)".
[[nodiscard]] std::string service_error_text(ServiceError error);

/// Words a `--database` name the configuration lacks, listing `database_names_in_order`
/// (the configuration's names, already in ascending byte order).
[[nodiscard]] std::string unknown_database_message(
    std::span<const std::string> database_names_in_order, std::string_view name);

/// Words a backend kind that reads no catalog; a kind whose backend fixes its catalog says what it holds.
[[nodiscard]] std::string no_catalog_message(std::string_view kind, const backend::ProviderFacts& facts);

/// Returns `text` unchanged unless it is empty or only Unicode white space (UTF-8).
[[nodiscard]] std::optional<std::string> non_blank_text(std::optional<std::string> text);

}  // namespace vorel::server

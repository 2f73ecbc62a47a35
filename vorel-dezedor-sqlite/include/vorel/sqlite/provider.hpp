#pragma once
// The `sqlite` database kind: settings and model checks, catalog reading, and opening a database
// file (or an in-memory database) with `setup: recreate` and its seed rows.
#include <memory>

#include <vorel/backend/provider.hpp>
#include <vorel/backend/registration.hpp>

namespace vorel::sqlite {

[[nodiscard]] std::shared_ptr<const backend::BackendProvider> make_sqlite_provider();

/// The record the server puts on its list of linked backends.
[[nodiscard]] backend::BackendRegistration& sqlite_backend_registration();

}  // namespace vorel::sqlite

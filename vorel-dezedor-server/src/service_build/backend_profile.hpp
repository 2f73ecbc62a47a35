#pragma once
// What the checks after the model build ask of a database's backend: its provider, whose default
// schema, row-version expression and type profile they read.
#include <memory>

#include <vorel/backend/provider.hpp>

namespace vorel::server::service_build {

using BackendHandle = std::shared_ptr<const backend::BackendProvider>;

}  // namespace vorel::server::service_build

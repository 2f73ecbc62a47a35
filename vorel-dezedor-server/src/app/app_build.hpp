#pragma once
// The application build: turns a checked configuration into the parts of a running application,
// or the first refusal as one message naming the configuration path at fault.
#include <expected>
#include <string>

#include "app/app.hpp"

namespace vorel::backend {
class BackendRegistry;
}  // namespace vorel::backend

namespace vorel::server {

/// Fills `app` with the parts built from `config`, in the build's fixed order, finding each
/// database's backend in `registry`. Opens no database, binds nothing and starts no thread. On a
/// reload `running` is the application being replaced, whose open databases may be taken over.
[[nodiscard]] std::expected<void, std::string> build_application(const config::Config& config,
                                                                 const SocketAddress& listen_address,
                                                                 const backend::BackendRegistry& registry, App& app,
                                                                 const App* running = nullptr);

}  // namespace vorel::server

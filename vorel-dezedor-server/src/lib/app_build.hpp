#pragma once
// The application build: turns a checked configuration into the parts of a running application,
// or the first refusal as one message naming the configuration path at fault.
#include <expected>
#include <string>

#include "lib/app.hpp"

namespace vorel::server {

/// Fills `app` with the parts built from `config`, in the build's fixed order. Opens no
/// database, binds nothing and starts no thread.
[[nodiscard]] std::expected<void, std::string> build_application(const Config& config,
                                                                 const SocketAddress& listen_address, App& app);

}  // namespace vorel::server

#pragma once

namespace vorel::server {

/// Puts the registration of every backend module linked into this executable on the process-wide
/// list; a new backend module adds its record here. Safe to call more than once.
void register_linked_backends();

}  // namespace vorel::server

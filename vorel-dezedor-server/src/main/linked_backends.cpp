#include "main/linked_backends.hpp"

#include <vorel/backend/memory_provider.hpp>
#include <vorel/backend/registration.hpp>
#include <vorel/postgres/pg_provider.hpp>
#include <vorel/sqlite/provider.hpp>

namespace vorel::server {

// The modules are static libraries, whose static initialisers the linker would drop, so the list
// is filled here instead.
void register_linked_backends() {
  backend::register_backend(backend::memory_backend_registration());
  backend::register_backend(postgres::postgres_backend_registration());
  backend::register_backend(sqlite::sqlite_backend_registration());
}

}  // namespace vorel::server

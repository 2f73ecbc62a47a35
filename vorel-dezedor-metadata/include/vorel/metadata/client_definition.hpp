#pragma once
// What a client is told about a data-source definition: the definition without the members only
// the server acts on, adjusted where a client would otherwise act wrongly.
#include <vorel/platform/json.hpp>

namespace vorel::metadata {

/// Returns the client copy of a definition, always an object (empty for anything that is not
/// an object): server-only members removed, `id` stored under `ID`, ignored fields dropped or
/// hidden, fields of other tables read-only, clock formulas filtered on the server only, fields
/// the client may not view cut down to their name. Security members stay for a client-side
/// (`clientOnly` or `mockMode`) data source.
[[nodiscard]] platform::Json client_definition(const platform::Json& definition);

}  // namespace vorel::metadata

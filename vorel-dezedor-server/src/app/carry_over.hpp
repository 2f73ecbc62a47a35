#pragma once
// What a rebuilt application takes over from the one it replaces: the parts that belong to the
// process rather than to one configuration.
#include "app/app.hpp"

namespace vorel::server {

/// Gives `next` the request counters of `running`, so requests that began on the old application
/// and end after the swap are counted where the drain reads them, and the health routing of
/// `running`, because the listeners stay with the process across reloads.
void carry_over_process_state(const App& running, App& next);

}  // namespace vorel::server

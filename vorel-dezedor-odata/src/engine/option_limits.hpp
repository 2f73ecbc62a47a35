#pragma once
#include <vorel/odata/engine.hpp>
#include <vorel/odata/query_options.hpp>

namespace vorel::odata {

/// Returns the bounds the engine's settings put on a request's query text, consulting `stop` between items.
[[nodiscard]] inline OptionLimits option_limits(const ODataEngine& engine, platform::StopCheck& stop) {
  return OptionLimits{.expand_depth = engine.settings().expand_limit,
                      .max_list_items = engine.settings().max_list_items,
                      .stop = &stop};
}

}  // namespace vorel::odata

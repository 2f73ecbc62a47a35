#pragma once
// The key a read's prepared form is kept by.
#include <string>
#include <string_view>
#include <vector>

#include <vorel/ir/value.hpp>
#include <vorel/odata/engine_request.hpp>

#include "engine/literal_slots.hpp"

namespace vorel::odata {

/// Everything a prepared read depends on besides the engine: the target (its slots replaced by
/// the kinds of value they take), the headers format negotiation reads, the caller and the
/// request context. Fields are length-prefixed, so no two requests that differ share a key.
[[nodiscard]] std::string shape_key(const EngineRequest& request, const std::vector<LiteralSlot>& slots,
                                    const std::vector<ir::Value>& values);

/// Whether the text holds a control byte; such targets are never kept (the key marks slots
/// with one).
[[nodiscard]] bool has_control_bytes(std::string_view text);

}  // namespace vorel::odata

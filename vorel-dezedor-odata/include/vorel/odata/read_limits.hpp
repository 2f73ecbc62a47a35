#pragma once
#include <cstdint>
#include <optional>

namespace vorel::odata {

/// A span of whole seconds and nanoseconds.
struct LimitDuration {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  friend auto operator<=>(const LimitDuration&, const LimitDuration&) = default;
};

/// What a plan that the backends cannot bound by themselves does: run with a warning, or be refused.
enum class UnboundedResidual : std::uint8_t { warn, refuse };

/// Every limit that lowering, planning and read execution enforce for one service, filled once
/// from the service's resolved limits.
struct EngineLimits {
  std::uint16_t max_lambda_depth = 4;       // how deep any/all may nest in one predicate
  std::uint16_t max_expression_depth = 64;  // nesting of one parsed option
  std::uint32_t max_list_items = 10000;     // items of one literal list, and of an `in` set
  std::uint32_t max_orderby_items = 128;
  std::uint32_t max_insert_rows = 10000;
  std::uint32_t max_batch_size = 1000;
  std::uint64_t max_batch_response_bytes = 67108864;  // header and body bytes of one batch's answers
  std::uint32_t key_batch = 8192;           // keys per semi-join batch
  UnboundedResidual unbounded_residual = UnboundedResidual::refuse;
  LimitDuration statement_timeout{30, 0};
  LimitDuration request_deadline{60, 0};
  std::uint64_t residual_rows = 50000;      // rows the server's own executor may hold
  std::uint64_t max_traverse_nodes = 50000;
  std::uint64_t max_traverse_rows = 50000;
  std::uint32_t max_traverse_depth = 64;
  bool select_keys = true;                  // a $select always carries the key properties
  std::optional<std::uint64_t> timeout_block_seconds = 300;  // none: no query shape is ever blocked

  friend bool operator==(const EngineLimits&, const EngineLimits&) = default;
};

}  // namespace vorel::odata

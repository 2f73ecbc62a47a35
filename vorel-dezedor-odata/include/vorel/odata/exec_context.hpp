#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include <vorel/ir/shared_text.hpp>
#include <vorel/ir/value.hpp>
#include <vorel/odata/error.hpp>
#include <vorel/odata/read_limits.hpp>
#include <vorel/odata/request_facts.hpp>

namespace vorel::odata {

class ODataEngine;

using Deadline = std::chrono::steady_clock::time_point;

/// The execution settings of one run: the engine's limits, the statement time limit cut to
/// what is left before the request's deadline.
struct UnitSettings {
  EngineLimits limits;
};

/// What the execution layer and the backends receive for the statements of one request.
struct ExecContext {
  UnitSettings settings;
  std::optional<Caller> caller;
  RequestFacts facts;
  std::map<std::uint32_t, ir::Value> bound;
  std::uint32_t counter = 0;
};

/// Copies the engine's limits and bounds the statement time limit by the time left, zero once
/// the deadline has passed.
[[nodiscard]] UnitSettings new_unit_settings(const ODataEngine& engine, std::optional<Deadline> deadline,
                                             Deadline now = std::chrono::steady_clock::now());
/// Builds the context of one run; the caller and its facts are copied.
[[nodiscard]] ExecContext new_exec_context(const ODataEngine& engine, const std::optional<Caller>& caller,
                                           const RequestFacts* facts, std::optional<Deadline> deadline);

/// One write of a group that must succeed or fail as a whole.
struct GroupWriteTarget {
  std::optional<ir::SharedText> set;  // none: takes no part in the check
  ir::SharedText database;
};

/// Tells whether a database makes writes atomic; none when the engine has no such database.
using TransactionProbe = std::function<std::optional<bool>(const GroupWriteTarget&)>;

/// Refuses a group of two or more writes to a database without transactions (501), before any
/// of them runs. Only the first named target's database is asked.
[[nodiscard]] std::optional<ODataError> check_group_transactions(const std::vector<GroupWriteTarget>& targets,
                                                                 const TransactionProbe& probe);

}  // namespace vorel::odata

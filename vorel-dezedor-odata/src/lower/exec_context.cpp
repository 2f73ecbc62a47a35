// The execution context of a request run and the atomicity check of write groups.
#include <vorel/odata/exec_context.hpp>

#include <fmt/format.h>

#include <vorel/odata/engine.hpp>

namespace vorel::odata {

UnitSettings new_unit_settings(const ODataEngine& engine, std::optional<Deadline> deadline, Deadline now) {
  UnitSettings settings{engine.settings().limits};
  if (!deadline) return settings;
  const auto left = *deadline > now ? std::chrono::duration_cast<std::chrono::nanoseconds>(*deadline - now)
                                    : std::chrono::nanoseconds(0);
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(left);
  const LimitDuration remaining{std::uint64_t(whole.count()), std::uint32_t((left - whole).count())};
  if (remaining < settings.limits.statement_timeout) settings.limits.statement_timeout = remaining;
  return settings;
}

ExecContext new_exec_context(const ODataEngine& engine, const std::optional<Caller>& caller, const RequestFacts* facts,
                             std::optional<Deadline> deadline) {
  ExecContext context;
  context.settings = new_unit_settings(engine, deadline);
  context.caller = caller;
  if (facts != nullptr) context.facts = *facts;
  return context;
}

std::optional<ODataError> check_group_transactions(const std::vector<GroupWriteTarget>& targets,
                                                   const TransactionProbe& probe) {
  std::size_t named = 0;
  const GroupWriteTarget* first = nullptr;
  for (const auto& target : targets) {
    if (!target.set) continue;
    ++named;
    if (first == nullptr) first = &target;
  }
  if (first == nullptr || named < 2) return std::nullopt;
  const auto transactional = probe ? probe(*first) : std::nullopt;
  if (!transactional || *transactional) return std::nullopt;
  const std::string set(first->set->view());
  return ODataError(501, "NotImplemented",
                    fmt::format("`{}` has no transactions, so a group of {} writes to it cannot be atomic; send the "
                                "writes outside the group",
                                set, named))
      .with_target(set);
}

}  // namespace vorel::odata

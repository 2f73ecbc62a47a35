#include <vorel/residual/context.hpp>

#include <limits>

#include <fmt/format.h>

#include <vorel/residual/regex_cache.hpp>

namespace vorel::residual {
namespace {

ir::DateTimeOffset current_date_time() {
  using namespace std::chrono;
  const auto since_epoch = duration_cast<nanoseconds>(system_clock::now().time_since_epoch());
  const auto days = floor<std::chrono::days>(since_epoch);
  const auto rest = since_epoch - days;
  const auto seconds = duration_cast<std::chrono::seconds>(rest);
  return ir::DateTimeOffset{
      .date = ir::Date{std::int32_t(days.count())},
      .time = ir::TimeOfDay{std::uint32_t(seconds.count()), std::uint32_t((rest - seconds).count())},
      .offset_seconds = 0,
  };
}

std::optional<ResidualContext::Clock::time_point> deadline_after(std::optional<std::chrono::nanoseconds> budget) {
  if (!budget) return std::nullopt;
  using Clock = ResidualContext::Clock;
  const auto start = Clock::now().time_since_epoch();
  const auto limit = Clock::duration::max();
  const auto step = std::chrono::duration_cast<Clock::duration>(*budget);
  if (step.count() < 0 || step > limit - start) return std::nullopt;  // not representable: no deadline
  return Clock::time_point(start + step);
}

}  // namespace

ResidualContext::ResidualContext(ResidualLimits limits_in, std::optional<ir::DateTimeOffset> now_in)
    : limits(limits_in), deadline(deadline_after(limits_in.time_budget)), now(now_in ? *now_in : current_date_time()) {}

ResidualContext::~ResidualContext() = default;
ResidualContext::ResidualContext(ResidualContext&&) noexcept = default;
ResidualContext& ResidualContext::operator=(ResidualContext&&) noexcept = default;

Result<void> ResidualContext::charge_rows(std::uint64_t n, std::string_view holder) {
  held_rows = n > std::numeric_limits<std::uint64_t>::max() - held_rows ? std::numeric_limits<std::uint64_t>::max()
                                                                        : held_rows + n;
  if (held_rows <= limits.residual_rows) return {};
  return std::unexpected(Error::too_expensive(fmt::format(
      "the request would hold more than {} rows in memory ({}). Filter, sort or page it so the database does the "
      "work, narrow the request, or raise `limits.residual_rows`",
      limits.residual_rows, holder)));
}

Result<void> ResidualContext::tick() {
  ++ticks;
  if ((ticks & 0xFFu) != 0 || !deadline) return {};
  if (Clock::now() > *deadline) return std::unexpected(Error::deadline_exceeded());
  return {};
}

RegexCache& ResidualContext::regex_cache() {
  if (!regex_cache_) regex_cache_ = std::make_unique<RegexCache>();
  return *regex_cache_;
}

}  // namespace vorel::residual

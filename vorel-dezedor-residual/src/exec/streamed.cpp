// Pulling the rows of an Input leaf that a producer streams into the run.
#include <fmt/format.h>

#include <vorel/residual/context.hpp>
#include <vorel/residual/operator.hpp>

namespace vorel::residual {
namespace {

Error from_exec_error(const ir::ExecError& error, ir::PlanId node) {
  using Kind = ir::ExecError::Kind;
  switch (error.kind()) {
    case Kind::unsupported: return Error::unsupported(error.get_if<ir::ExecError::Unsupported>()->text);
    case Kind::precondition_failed: {
      const auto& failed = *error.get_if<ir::ExecError::PreconditionFailed>();
      return Error::precondition_failed(ir::SourceRef{failed.set, failed.backend});
    }
    case Kind::conflict: return Error::conflict(error.get_if<ir::ExecError::Conflict>()->text);
    case Kind::query_too_expensive: return Error::too_expensive(error.get_if<ir::ExecError::QueryTooExpensive>()->limit);
    case Kind::timeout: return Error::deadline_exceeded();
    case Kind::evaluation: return Error::evaluation(error.get_if<ir::ExecError::Evaluation>()->text);
    case Kind::database: {
      const ir::DbFailure& failure = *error.db_failure();
      if (failure.kind == ir::DbErrorKind::data_exception || failure.kind == ir::DbErrorKind::cardinality_violation) {
        return Error::evaluation(ir::db_error_text(failure));
      }
      return Error::backend(error);
    }
    case Kind::no_row:
    case Kind::handler: return Error::backend(error);
    default: return Error::internal(node, fmt::format("the producer failed: {}", error.text()));
  }
}

}  // namespace

Result<std::optional<Row>> pull_streamed(ResidualContext& ctx, std::uint32_t input, ir::PlanId node) {
  const auto found = ctx.streamed.find(input);
  if (found == ctx.streamed.end()) {
    return std::unexpected(Error::internal(node, fmt::format("input#{} is not streamed", input)));
  }
  if (!found->second.producer) return std::optional<Row>();
  StreamedInput& source = found->second;
  auto item = source.producer->next();
  if (!item) {
    source.producer.reset();
    return std::unexpected(
        Error::internal(node, fmt::format("the row stream of input#{} ended without a trailer", input)));
  }
  if (auto* row = std::get_if<Row>(&*item)) return std::optional<Row>(std::move(*row));
  if (auto* error = std::get_if<ir::ExecError>(&*item)) {
    source.producer.reset();
    return std::unexpected(from_exec_error(*error, node));
  }
  Trailer& trailer = std::get<Trailer>(*item);
  source.producer.reset();
  if (!trailer.expand_counts.empty()) {
    return std::unexpected(
        Error::internal(node, fmt::format("the producer of streamed input#{} reported expand counts", input)));
  }
  source.trailer = std::move(trailer);
  return std::optional<Row>();
}

}  // namespace vorel::residual

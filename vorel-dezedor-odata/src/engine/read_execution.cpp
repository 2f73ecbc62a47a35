// The read execution the service build attaches to its engine.
#include <fmt/format.h>

#include <vorel/odata/collection_body.hpp>
#include <vorel/odata/read_executor.hpp>

namespace vorel::odata {
namespace {

class EngineReads final : public ReadExecution {
 public:
  explicit EngineReads(std::shared_ptr<const ReadRunner> runner) : runner_(std::move(runner)) {}

  ReadOutcome serve_read(const ODataEngine& engine, const EngineRequest& request) const override {
    auto prepared = execute_read(engine, request, runner_.get());
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    if (!runner_) return std::unexpected(not_implemented("reads of entity sets are not served yet by this service"));
    return answer_read(engine, request, std::move(*prepared), *runner_);
  }

  Result<void> prepare_read(const ODataEngine& engine, const EngineRequest& request,
                            const ReadAnchor& anchor) const override {
    auto prepared = execute_read(engine, request, runner_.get(), ReadStart{.anchor = &anchor, .client = false});
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    return {};
  }

  Result<std::vector<NamedRow>> read_rows(const ODataEngine& engine, const EngineRequest& request, std::string_view set,
                                          std::string_view filter, std::uint64_t top) const override {
    EngineRequest inner{.caller = request.caller, .target = fmt::format("/{}?$filter={}&$top={}", set, filter, top),
                        .deadline = request.deadline, .scope = request.scope};
    auto prepared = execute_read(engine, inner, runner_.get(), ReadStart{.client = false});
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    if (!runner_) return std::unexpected(not_implemented("reads of entity sets are not served yet by this service"));
    const ExecContext context = new_exec_context(engine, request.caller, &request.scope, request.deadline);
    auto rows = runner_->run_read(engine, prepared->lowered, prepared->planned, context);
    if (!rows) return std::unexpected(internal_error(rows.error().text()));
    std::vector<NamedRow> named;
    const auto& columns = prepared->lowered.shape.columns;
    while (auto item = (*rows)->next()) {
      if (auto* row = std::get_if<residual::Row>(&*item)) {
        NamedRow entry;
        for (std::size_t i = 0; i < columns.size() && i < row->size(); ++i) {
          entry.emplace_back(columns[i].property.name, std::move((*row)[i]));
        }
        named.push_back(std::move(entry));
      } else if (const auto* error = std::get_if<ir::ExecError>(&*item)) {
        return std::unexpected(internal_error(error->text()));
      } else {
        break;
      }
    }
    return named;
  }

 private:
  std::shared_ptr<const ReadRunner> runner_;
};

}  // namespace

std::shared_ptr<const ReadExecution> make_read_execution(std::shared_ptr<const ReadRunner> runner) {
  return std::make_shared<EngineReads>(std::move(runner));
}

}  // namespace vorel::odata

#pragma once
// An engine over the test catalog, with an optional fake read execution that answers reads from
// canned bodies and records what it was asked.
#include <functional>

#include <fmt/format.h>
#include <memory>
#include <string>
#include <vector>

#include <vorel/odata/engine.hpp>

#include "test_catalog.hpp"

namespace vorel::odata::testing {

class FakeReadExecution final : public ReadExecution {
 public:
  using Answer = std::function<ReadOutcome(const EngineRequest&)>;

  explicit FakeReadExecution(Answer answer = {}) : answer_(std::move(answer)) {}

  ReadOutcome serve_read(const ODataEngine& /*engine*/, const EngineRequest& request) const override {
    reads.push_back(request.target);
    facts.push_back(request.scope);
    if (answer_) return answer_(request);
    std::vector<std::string> body{R"({"@odata.context":"x","value":[]})"};
    return StreamedResponse{.headers = {{"OData-Version", "4.01"}}, .body = chunks_body(std::move(body)), .status = 200};
  }
  Result<void> prepare_read(const ODataEngine& /*engine*/, const EngineRequest& request,
                            const ReadAnchor& anchor) const override {
    prepared.push_back(anchor.set ? "@" + *anchor.set + request.target : request.target);
    if (refuse_prepare && refuse_prepare(request.target)) return std::unexpected(invalid_query("refused"));
    return {};
  }
  Result<std::vector<NamedRow>> read_rows(const ODataEngine& /*engine*/, const EngineRequest& /*request*/,
                                          std::string_view set, std::string_view filter,
                                          std::uint64_t top) const override {
    row_reads.push_back(fmt::format("{}?$filter={}&$top={}", set, filter, top));
    return rows;
  }

  mutable std::vector<std::string> reads;
  mutable std::vector<RequestFacts> facts;
  mutable std::vector<std::string> prepared;
  mutable std::vector<std::string> row_reads;
  std::vector<NamedRow> rows;
  std::function<bool(const std::string&)> refuse_prepare;

 private:
  Answer answer_;
};

inline ODataEngine make_engine(EngineSettings settings = {}, std::shared_ptr<const ReadExecution> execution = nullptr) {
  auto engine = ODataEngine::create(std::move(settings), test_catalog());
  if (execution) engine->attach_read_execution(std::move(execution));
  return std::move(*engine);
}

}  // namespace vorel::odata::testing

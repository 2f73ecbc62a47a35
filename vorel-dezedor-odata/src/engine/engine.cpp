#include <vorel/odata/engine.hpp>

#include <vorel/odata/timeout_block.hpp>

namespace vorel::odata {

std::expected<ODataEngine, catalog::ResolveError> ODataEngine::create(EngineSettings settings,
                                                                      catalog::ServiceCatalog catalog) {
  catalog.default_collation = settings.default_collation;
  auto resolved = catalog::ServiceCatalog::resolve(std::move(catalog));
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  const auto block_seconds = settings.limits.timeout_block_seconds;
  ODataEngine engine(std::move(settings), std::move(*resolved));
  if (block_seconds && *block_seconds > 0) {
    engine.timeout_blocks_ = std::make_shared<TimeoutBlockList>(std::chrono::seconds(*block_seconds));
  }
  return engine;
}

std::shared_ptr<const ODataEngine> ODataEngine::into_shared(ODataEngine engine) {
  auto shared = std::make_shared<ODataEngine>(std::move(engine));
  shared->self_ = shared;  // replaces any reference to an earlier holder
  return shared;
}

}  // namespace vorel::odata

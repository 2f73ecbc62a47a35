#pragma once
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <vorel/catalog/resolve_error.hpp>
#include <vorel/catalog/service_catalog.hpp>
#include <vorel/ir/expr.hpp>
#include <vorel/odata/engine_request.hpp>
#include <vorel/odata/read_limits.hpp>
#include <vorel/odata/request_context.hpp>

namespace vorel::observe {
class ShapeTable;
}

namespace vorel::odata {

class ODataEngine;
class TimeoutBlockList;

/// The settings of one service's engine, made by the service build.
struct EngineSettings {
  std::string service_root;         // the base of every context URL, without a trailing "/"
  std::uint16_t expand_limit = 8;   // how deep $expand may nest
  std::uint32_t max_list_items = 10000;  // most items of one list in a query option
  bool prefix_free_control = false;  // 4.01 answers may drop the "odata." prefix
  bool features_401 = false;
  std::optional<std::uint64_t> max_page_size;
  std::optional<ir::Collation> default_collation;  // copied into the catalog
  EngineLimits limits;                             // lowering, planning and execution limits
  std::map<std::string, std::string, std::less<>> entity_type_names;  // set -> qualified entity type name
  ContextSettings context;
  std::shared_ptr<observe::ShapeTable> plan_shapes;  // reads are counted by plan shape when present
};

/// Where a prepared read starts: at the service root, or after one entity of a set identified by
/// its key properties (without values).
struct ReadAnchor {
  struct KeyProperty {
    ir::SharedText name;
    std::uint32_t position = 0;
  };
  std::optional<std::string> set;
  std::vector<KeyProperty> keys;
};

/// One row of a read: (property name, value) in output column order.
using NamedRow = std::vector<std::pair<ir::SharedText, ir::Value>>;

/// What the engine hands to lowering and read execution. Until those are attached the engine
/// answers reads with 501.
class ReadExecution {
 public:
  virtual ~ReadExecution() = default;
  /// Serves a read that is neither an operation nor $all.
  [[nodiscard]] virtual ReadOutcome serve_read(const ODataEngine& engine, const EngineRequest& request) const = 0;
  /// Parses, resolves, lowers and plans a read without running it.
  [[nodiscard]] virtual Result<void> prepare_read(const ODataEngine& engine, const EngineRequest& request,
                                                  const ReadAnchor& anchor) const = 0;
  /// Reads at most `top` rows of a set that match `filter` (text for the query parser, whose
  /// values are printed literals), with the issuer compared without collation; used for the
  /// caller's user record.
  [[nodiscard]] virtual Result<std::vector<NamedRow>> read_rows(const ODataEngine& engine, const EngineRequest& request,
                                                                std::string_view set, std::string_view filter,
                                                                std::uint64_t top) const = 0;
};

/// The OData engine of one published service.
class ODataEngine {
 public:
  /// Copies the settings' default collation into the catalog, resolves the catalog and
  /// assembles the engine; refuses an inconsistent catalog.
  [[nodiscard]] static std::expected<ODataEngine, catalog::ResolveError> create(EngineSettings settings,
                                                                                 catalog::ServiceCatalog catalog);
  /// Moves the engine into a shared holder that it keeps a weak reference to.
  [[nodiscard]] static std::shared_ptr<const ODataEngine> into_shared(ODataEngine engine);

  [[nodiscard]] const EngineSettings& settings() const noexcept { return settings_; }
  [[nodiscard]] const catalog::ServiceCatalog& catalog() const noexcept { return catalog_; }
  [[nodiscard]] const ReadExecution* read_execution() const noexcept { return read_execution_.get(); }
  /// Returns the blocks of read shapes that timed out, or null when no shape is ever blocked.
  [[nodiscard]] const std::shared_ptr<TimeoutBlockList>& timeout_blocks() const noexcept { return timeout_blocks_; }
  /// Returns the shared holder of this engine, or null before `into_shared`.
  [[nodiscard]] std::shared_ptr<const ODataEngine> shared() const noexcept { return self_.lock(); }

  /// Attaches lowering and read execution; only while the engine is being built.
  void attach_read_execution(std::shared_ptr<const ReadExecution> execution) { read_execution_ = std::move(execution); }

 private:
  ODataEngine(EngineSettings settings, catalog::ServiceCatalog catalog)
      : settings_(std::move(settings)), catalog_(std::move(catalog)) {}

  EngineSettings settings_;
  catalog::ServiceCatalog catalog_;
  std::shared_ptr<const ReadExecution> read_execution_;
  std::shared_ptr<TimeoutBlockList> timeout_blocks_;
  std::weak_ptr<const ODataEngine> self_;
};

}  // namespace vorel::odata

#pragma once
#include <string_view>
#include <vector>

#include <vorel/ir/shared_text.hpp>
#include <vorel/odata/engine.hpp>

namespace vorel::odata {

/// What query features work through one navigation, as the engine's read preparation judges.
struct NavigationProbe {
  ir::SharedText set;
  ir::SharedText navigation;
  bool collection = false;
  bool navigable = false;
  bool expandable = false;
  bool filterable = false;
  bool sortable = false;
  bool top_supported = false;
  bool skip_supported = false;
  bool countable = false;
};

/// Prepares (never runs) a small series of reads for every navigation of every listed set;
/// every probe is false when no read execution is attached.
[[nodiscard]] std::vector<NavigationProbe> probe_metadata_queries(const ODataEngine& engine);

/// Returns whether the read preparation accepts a GET of `url`, starting at `anchor`.
[[nodiscard]] bool probe_read(const ODataEngine& engine, std::string_view url, const ReadAnchor& anchor);

}  // namespace vorel::odata

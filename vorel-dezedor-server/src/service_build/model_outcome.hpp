#pragma once
// What a model build reports back to the service build: its diagnostics, the foreign-key
// navigations it dropped, and which rules a dropped navigation takes with it. The records belong
// to the metadata library; the service build names them here.
#include <vorel/metadata/dropped_navigation.hpp>
#include <vorel/metadata/model_diagnostic.hpp>

namespace vorel::server::service_build {

using metadata::DroppedNavigation;
using metadata::ModelDiagnostic;
using metadata::ModelDiagnosticKind;
using metadata::NavigationConflict;

}  // namespace vorel::server::service_build

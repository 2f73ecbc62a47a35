#pragma once
// Fills what the request pipeline reads of an application from the configuration.
#include <vorel/config/config.hpp>

#include "app/app.hpp"

namespace vorel::server {

/// Returns the pipeline's settings taken from the configuration.
[[nodiscard]] PipelineSettings pipeline_settings_from(const config::Config& config);

/// Sets the application's pipeline settings, authenticator, in-flight gate, body budget and the
/// services' engines and body limits.
void set_up_pipeline(const config::Config& config, App& app);

}  // namespace vorel::server

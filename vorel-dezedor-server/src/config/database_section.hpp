#pragma once
// One entry of `databases`. The record belongs to the backend layer, whose providers judge it.
#include <vorel/backend/database_section.hpp>

#include "config/durations.hpp"

namespace vorel::server {
using backend::ChangeSettings;
using backend::ChangesConfig;
using backend::ChangesSwitch;
using backend::DatabaseSection;
using backend::PoolSection;
using backend::resolve_change_settings;
using backend::RetrySection;
using backend::Setup;
using backend::TlsSetting;
}  // namespace vorel::server

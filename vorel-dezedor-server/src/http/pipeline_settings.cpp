#include "http/pipeline_settings.hpp"

#include <algorithm>

namespace vorel::server {

void derive_header_lists(PipelineSettings& settings) {
  settings.sign_in_headers.clear();
  if (settings.auth.kind == AuthKind::dev_headers) {
    settings.sign_in_headers = {settings.auth.user_header, settings.auth.roles_header};
  } else {
    settings.sign_in_headers = {"Authorization"};
  }
  settings.vary_tokens = {"Accept", "Prefer", "OData-MaxVersion"};
  if (settings.auth.kind == AuthKind::dev_headers) {
    settings.vary_tokens.push_back(settings.auth.user_header);
    settings.vary_tokens.push_back(settings.auth.roles_header);
  }
  settings.vary_tokens.insert(settings.vary_tokens.end(), settings.request_fact_headers.begin(),
                              settings.request_fact_headers.end());
  settings.vary_tokens.push_back("Vorel-Context");
  if (settings.explain.enabled) settings.vary_tokens.push_back("x-vorel-explain-request");
  if (settings.cors && std::ranges::find(settings.cors->allowed_origins, "*") == settings.cors->allowed_origins.end()) {
    settings.vary_tokens.push_back("Origin");
  }
}

}  // namespace vorel::server

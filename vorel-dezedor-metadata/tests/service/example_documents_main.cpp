// Writes the documents of the example shop service into a directory, for the schema validation:
// shop.csdl.xml, shop.csdl.json, vocabulary.csdl.xml, vocabulary.csdl.json, and shop.openapi.json
// with its bearer and header sign-in forms.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <vorel/metadata/metadata_service.hpp>

#include "service/example_service.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " OUTPUT_DIRECTORY\n";
    return 2;
  }
  auto service = vorel::metadata::build_metadata_service(vorel::metadata::testing::example_shop_model(),
                                                               vorel::metadata::testing::example_shop_inputs());
  if (!service) {
    std::cerr << service.error().message << '\n';
    return 1;
  }
  const std::string directory = argv[1];
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  const std::pair<const char*, const std::string*> files[] = {
      {"shop.csdl.xml", &service->csdl_xml},
      {"shop.csdl.json", &service->csdl_json},
      {"vocabulary.csdl.xml", &service->second_csdl_xml},
      {"vocabulary.csdl.json", &service->second_csdl_json},
      {"shop.openapi.json", &service->openapi},
  };
  // The OpenAPI document once more for each way of signing in.
  using vorel::metadata::OpenApiAuth;
  auto signed_in = *service;
  vorel::metadata::render_openapi_document(signed_in, {.kind = OpenApiAuth::Kind::bearer});
  const std::string bearer = signed_in.openapi;
  vorel::metadata::render_openapi_document(
      signed_in, {.kind = OpenApiAuth::Kind::headers, .user_header = "x-vorel-user", .roles_header = "x-vorel-roles"});
  const std::string headers = signed_in.openapi;
  const std::pair<const char*, const std::string*> signed_in_files[] = {
      {"shop-bearer.openapi.json", &bearer},
      {"shop-headers.openapi.json", &headers},
  };
  for (const auto& [name, text] : signed_in_files) {
    std::ofstream out(directory + "/" + name, std::ios::binary);
    out << *text;
    if (!out) {
      std::cerr << "cannot write " << directory << "/" << name << '\n';
      return 1;
    }
  }
  for (const auto& [name, text] : files) {
    std::ofstream out(directory + "/" + name, std::ios::binary);
    out << *text;
    if (!out) {
      std::cerr << "cannot write " << directory << "/" << name << '\n';
      return 1;
    }
  }
  return 0;
}

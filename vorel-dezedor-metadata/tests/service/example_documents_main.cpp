// Writes the documents of the example shop service into a directory, for the schema validation:
// shop.csdl.xml, shop.csdl.json, vocabulary.csdl.xml, vocabulary.csdl.json and shop.openapi.json.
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
  const auto service = vorel::metadata::build_metadata_service(vorel::metadata::testing::example_shop_model(),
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

#pragma once
// The loaded definitions of one service.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <vorel/dsxml/definition.hpp>

namespace vorel::server::model {

struct DefinitionSet {
  std::vector<dsxml::DataSourceDefinition> definitions;  // one per file, in file order
  std::vector<std::filesystem::path> files;
  std::map<std::string, std::filesystem::path> sources;  // definition id to the file that defined it
};

}  // namespace vorel::server::model

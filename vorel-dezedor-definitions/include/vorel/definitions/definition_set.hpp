#pragma once
// The loaded definitions of one service.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <vorel/definitions/definition.hpp>

namespace vorel::definitions {

struct DefinitionSet {
  std::vector<definitions::DataSourceDefinition> definitions;  // one per file, in file order
  std::vector<std::filesystem::path> files;
  std::map<std::string, std::filesystem::path> sources;  // definition id to the file that defined it
};

}  // namespace vorel::definitions

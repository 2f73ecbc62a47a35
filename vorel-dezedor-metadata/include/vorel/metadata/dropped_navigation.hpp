#pragma once
// Foreign-key navigations a model build left out, and the rules that needed them.
#include <string>
#include <vector>

namespace vorel::metadata {

/// A foreign-key navigation the model build dropped, in the order dropped.
struct DroppedNavigation {
  std::string data_source;
  std::string navigation;
  std::string target;
  std::string reason;  // the text of the diagnostic that dropped it
  std::string field;         // the foreign-key field
  std::string target_field;  // the field it refers to
};

/// One rule, condition or validator that needs a dropped navigation: three texts shown as "`a`: b (c)".
struct NavigationRuleEntry {
  std::string first;
  std::string second;
  std::string third;
};

/// A dropped navigation together with the rules that cannot be enforced without it.
struct NavigationConflict {
  std::string data_source;
  std::string navigation;
  std::string target;
  std::string reason;
  std::vector<NavigationRuleEntry> rules;
};

}  // namespace vorel::metadata

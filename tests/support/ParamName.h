#pragma once

// The name GoogleTest shows for a case of a parameterized suite, from the case's own description:
// every character that is not a letter or digit becomes '_'.
//   INSTANTIATE_TEST_SUITE_P(Cases, Suite, ::testing::ValuesIn(cases()),
//       [](const ::testing::TestParamInfo<Case>& info) { return testsupport::caseName(info.param.name); });

#include <string>

namespace testsupport {

inline std::string caseName(const char* text) {
  std::string name;
  for (const char* p = text; *p != '\0'; ++p) {
    name.push_back((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ? *p : '_');
  }
  return name;
}

}  // namespace testsupport

#pragma once

#include <nlohmann/json.hpp>
#include <string>

// Reads and parses a JSON file; false with "<path>: <reason>" in error when it cannot be opened or
// is not valid JSON.
bool readJsonFile(const std::string& path, nlohmann::json& root, std::string& error);

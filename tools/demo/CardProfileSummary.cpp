/*
 * Turns card profile files into short summaries. The folder listing gathers the names first, then
 * passes each path through the single-file reader, so one unreadable profile costs an error line
 * and not the list. The reader checks types before it converts, since a mistyped description or
 * application list is skipped, not refused.
 */
#include "CardProfileSummary.h"

#include <dirent.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "JsonFile.h"

using nlohmann::json;

bool readCardProfileSummary(const std::string& path, CardProfileSummary& summary, std::string& error) {
  json root;
  if (!readJsonFile(path, root, error)) return false;
  if (!root.is_object()) {
    error = path + ": not a JSON object";
    return false;
  }
  summary = CardProfileSummary();
  summary.file = path;
  if (root.contains("description") && root["description"].is_string()) {
    summary.description = root["description"].get<std::string>();
  }
  // Presence alone decides: "contact": null still counts as a contact card.
  summary.contact = root.contains("contact");
  summary.contactless = root.contains("contactless");
  if (root.contains("applications") && root["applications"].is_array()) {
    for (const json& app : root["applications"]) {
      if (app.is_object() && app.contains("pin")) summary.offlinePin = true;
    }
  }
  return true;
}

std::vector<CardProfileSummary> listCardProfiles(const std::string& folder, std::vector<std::string>& errors) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      // The size test comes first so that the offset cannot wrap, and it leaves out a file named
      // just ".json".
      if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) names.push_back(name);
    }
    closedir(d);
  } else {
    errors.push_back(folder + ": cannot be opened");
  }
  std::sort(names.begin(), names.end());
  std::vector<CardProfileSummary> out;
  for (const std::string& name : names) {
    CardProfileSummary summary;
    std::string error;
    if (readCardProfileSummary(folder + "/" + name, summary, error)) {
      out.push_back(summary);
    } else {
      errors.push_back(error);
    }
  }
  return out;
}

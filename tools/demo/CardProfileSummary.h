#pragma once

// What the demo needs to know of a virtual card profile before the card meets a reader: where it
// answers (so it is inserted into the contact reader or tapped on the contactless one), whether an
// application has an offline PIN (so the PIN pad's answer is settled first) and its description
// (for the list of bundled profiles).

#include <string>
#include <vector>

struct CardProfileSummary {
  std::string file;
  std::string description;
  bool contact = false;
  bool contactless = false;
  bool offlinePin = false;
};

// Reads the profile's top level and applications; false with error "<file>: <reason>" when the
// file cannot be read as a JSON object.
bool readCardProfileSummary(const std::string& path, CardProfileSummary& summary, std::string& error);

// The *.json files of a folder, sorted by name, with their summaries (unreadable files are left out
// with a line in errors).
std::vector<CardProfileSummary> listCardProfiles(const std::string& folder, std::vector<std::string>& errors);

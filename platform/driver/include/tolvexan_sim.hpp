#pragma once

// C++ side of the stand-in's control interface: scripted cards as objects, and the call record as
// a list of lines. For unit tests only.

#include <memory>
#include <string>
#include <vector>

#include "tolvexan_sim.h"
#include "vcard/Card.h"

namespace tvx::sim {

// As tvx_sim_contact_insert / tvx_sim_contactless_tap, with a card object instead of a profile.
int insertContactCard(int slot, std::shared_ptr<vcard::Card> card);
int tapContactlessCard(std::shared_ptr<vcard::Card> card);

inline std::vector<std::string> records() {
  std::vector<std::string> lines;
  const int count = tvx_sim_record_count();
  for (int i = 0; i < count; ++i) {
    std::string line(256, '\0');
    int length = tvx_sim_record_line(i, line.data(), static_cast<int>(line.size()));
    if (length < 0) break;  // cleared meanwhile
    if (length >= static_cast<int>(line.size())) {
      line.assign(static_cast<size_t>(length) + 1, '\0');
      length = tvx_sim_record_line(i, line.data(), static_cast<int>(line.size()));
      if (length < 0) break;
    }
    line.resize(static_cast<size_t>(length));
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace tvx::sim

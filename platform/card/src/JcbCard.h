#pragma once

// The JCB behaviour of the virtual card: the mag-stripe command 80 D0 80 00 with its DOL data
// (the card's 9F5C, else the reader's default DOL 9F02 06 9F1A 02 5F2A 02 9A 03 9C 01 9F53 03
// 9F4E 14), answered with 77 { 57, 9F36, 9F26 } (9F26: the card's MAC over the DOL data, the AIP
// and the ATC), and the checks of the command data (a fault is refused with 6A80 and named in the
// card's observations): amounts, dates and codes numeric, and the amount of every later command
// the one of GET PROCESSING OPTIONS.

#include <functional>
#include <string>
#include <vector>

#include "CardProfile.h"
#include "CommandApdu.h"

namespace vcard {

class JcbCard {
 public:
  using Mac = std::function<Bytes(const Bytes& data)>;

  // The DOL of the mag-stripe command: 9F5C from the records, else the default.
  static std::vector<DolEntry> magstripeDol(const Application& app);

  std::string checkGpo(const Application& app, const Bytes& pdolData) const;
  std::string checkGenerateAc(const Application& app, const Bytes& pdolData, const Bytes& cdolData) const;
  // 80 D0 80 00 Lc data; fault gets what was wrong with the data ("" when nothing).
  Reply magstripeCommand(const Application& app, const CommandApdu& c, const Bytes& pdolData, const Mac& mac,
                         std::string& fault) const;
};

}  // namespace vcard

// A whole contact transaction through the kernel's exports in which every card answer, and the
// issuer's response data, come from the input (HostileCard.h has the format). Selection, GPO and
// the AFL, records, certificates, GENERATE AC, issuer scripts: whatever the answers reach.

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "FuzzEntries.h"
#include "HostileCard.h"
#include "TransactionRig.h"

int fuzzHostileCard(const uint8_t* data, size_t size) {
  static bool ready = [] {
    const std::string dir = txrig::profileDir();
    txrig::setUp(txrig::defaultTerminal({dir + "/contact-cda.json", dir + "/contact-t1-pse-sda.json"}));
    return true;
  }();
  (void)ready;
  hostile::Script script = hostile::parseScript(data, size);
  txrig::Options options = script.options;
  txrig::Result result = txrig::run(std::make_shared<hostile::ScriptedCard>(std::move(script)), options);
  if (result.outcome == txrig::Outcome::Hang || result.outcome == txrig::Outcome::NoCardEvent) {
    std::fprintf(stderr, "the kernel hung: %s after %d passes\n", txrig::outcomeName(result.outcome), result.passes);
    std::abort();
  }
  return 0;
}

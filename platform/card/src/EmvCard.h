#pragma once

// The virtual EMV card: one or more applications answering the commands of a contact or
// contactless transaction as a profile describes them.

#include <optional>

#include "CardProfile.h"
#include "CommandApdu.h"
#include "ExpressPayCard.h"
#include "JcbCard.h"
#include "PayPassCard.h"
#include "Transport.h"
#include "vcard/Card.h"

namespace vcard {

class EmvCard : public Card {
 public:
  EmvCard(CardProfileData profile, CardOptions options);

  std::vector<uint8_t> powerOn(Interface where) override;
  std::vector<uint8_t> transmit(const uint8_t* command, size_t length) override;
  int contactProtocol() const override { return profile_.t0 ? 0 : 1; }
  std::vector<std::string> notes() const override { return notes_; }
  // Why the card refused the last command data it checks (the PDOL data of a quick card), "" none.
  std::string lastMismatch() const override { return refusal_; }
  std::vector<std::string> observations() const override { return observations_; }

 private:
  enum class Selected { None, Pse, Ppse, Application };

  // What one selected application remembers until the next SELECT or power-on.
  struct Session {
    bool gpoDone = false;
    Bytes pdolData;
    int generateAcCount = 0;
    Cryptogram firstAnswer = Cryptogram::AAC;
    Bytes cdol1Data, cdol2Data;
    Bytes lastCryptogram;
    bool externalAuthenticateDone = false;
    std::optional<bool> issuerAuthenticated;
    bool pinVerified = false;
    bool dataStorage = false;  // PayPass: the terminal sent a DS Requested Operator ID in the PDOL data
  };

  Reply process(const CommandApdu& c);
  Reply select(const CommandApdu& c);
  Reply readRecord(const CommandApdu& c);
  Reply getProcessingOptions(const CommandApdu& c);
  Reply getData(const CommandApdu& c);
  Reply getChallenge(const CommandApdu& c);
  Reply verify(const CommandApdu& c);
  Reply internalAuthenticate(const CommandApdu& c);
  Reply generateAc(const CommandApdu& c);
  Reply externalAuthenticate(const CommandApdu& c);
  Reply issuerScript(const CommandApdu& c);
  // PayPass commands, answered by paypass_ for the selected application.
  Reply exchangeRelayResistanceData(const CommandApdu& c);
  Reply computeCryptographicChecksum(const CommandApdu& c);
  Reply recoverAc(const CommandApdu& c);
  // Scheme checks of the command data: notes what came and, on a fault, the refusal.
  void observe(const std::string& command, const std::vector<DolEntry>& dol, const Bytes& data);
  bool refuses(const std::string& command, const std::string& fault);

  // The GPO answer of a quick contactless card (qPBOC, payWave, D-PAS, ZIP), after the ATC count.
  Reply quickGpoAnswer(Application& app);
  // A record as a quick card gives it (the dCVV of a mag-stripe record put in).
  Bytes quickRecord(const Application& app, const Bytes& record) const;
  // Whether the selected quick card leaves the field at this command.
  bool quickLeavesField(const CommandApdu& c);

  Application* current();
  bool random(uint8_t* out, size_t length);
  // ICC dynamic number length byte and an 8-byte number; empty when no random number came.
  Bytes dynamicNumber();
  Bytes signDynamic(const Application& app, const Bytes& iccDynamicData, const Bytes& terminalData);
  Bytes cryptogram(const Application& app, const Bytes& dolData) const;
  Bytes fddaTerminalData(const Application& app) const;

  CardProfileData profile_;
  CardOptions options_;
  Transport transport_;
  Interface interface_ = Interface::Contact;
  bool powered_ = false;
  bool cardBlocked_ = false;
  Selected selected_ = Selected::None;
  size_t application_ = 0;
  Bytes lastSelectName_;
  Session session_;
  Bytes challenge_;
  PayPassCard paypass_;
  bool torn_ = false;  // the GENERATE AC just processed goes unanswered
  std::vector<std::string> notes_;  // what the card saw (notes())
  void note(const std::string& line) { notes_.push_back(line); }
  bool leftField_ = false;
  std::string refusal_;  // a quick card pulled away: nothing is answered until power-on
  ExpressPayCard expresspay_;
  JcbCard jcb_;
  std::vector<std::string> observations_;
};

}  // namespace vcard

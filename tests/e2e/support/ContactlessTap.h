#pragma once

// A contactless transaction as a payment application runs it through libChipKernel.so's exports:
// a virtual card object (a bundled profile, changed by the suite where a row needs it) tapped on
// the stand-in contactless reader, the transaction set up on the card event, emv_process_next
// until an end or a pause, and the application's answers at the pauses. The suite keeps the card
// object, so it reads what the card saw and taps the same card again.

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/support/KernelExports.h"
#include "e2e/support/KernelRecorder.h"
#include "vcard/Card.h"

namespace e2e {

// The path of a bundled profile.
std::string bundledProfile(const std::string& name);

// The card of a bundled profile after `change` has edited its JSON (kept in file order: the card
// writes its data objects in the order given and its certificates sign them so); null with a test
// failure when it does not load.
std::shared_ptr<vcard::Card> loadCard(const std::string& name,
                                      const std::function<void(nlohmann::ordered_json&)>& change = {});

// Loads the authority keys of a bundled profile into the kernel (after emv_capkparam_clear).
void loadCaKeys(KernelExports& kernel, const std::string& name);

// Taps the card, waits for the card event and sets up a contactless purchase (9C 00) of the
// amount (digits, minor units) on 2026-06-15 12:00:00; the stand-in's record is emptied after.
void tapAndStart(KernelExports& kernel, const std::shared_ptr<vcard::Card>& card, const char* amount);

// emv_process_next until the transaction ends or pauses for the application; the last record.
Status runToPause(KernelExports& kernel);

// The commands the card received since the tap, as hex, and their first five bytes alone (class,
// instruction, parameters and the length byte).
std::vector<std::string> contactlessCommands();
std::vector<std::string> commandHeads();

// The LED calls of the stand-in's call record since the tap ("led_on(1) = 0" ...): the signals the
// cardholder sees.
std::vector<std::string> ledCalls();

}  // namespace e2e

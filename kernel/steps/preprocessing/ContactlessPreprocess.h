#pragma once

class EMVDataControl;

// Contactless pre-processing on the store: compares the authorised amount with the reader limits
// and sets the TTQ's online-cryptogram and CVM-required bits. 0 go on; -1 amount at or above the
// contactless transaction limit; -2 zero amount refused; -3 floor limit exceeded on an offline-only
// reader.
int preprocessQPBOC(EMVDataControl* data);

// The dynamic reader limits chosen by the card's Application Program ID (9F5A); sets drlMatched.
// 1 go on (also when nothing applies); 0 the transaction may not continue contactless.
int DRLProcess(EMVDataControl* data);

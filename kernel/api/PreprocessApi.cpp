// Contactless pre-processing and the pseudo magnetic-stripe tracks, on the application's request.
#include "api/KernelApi.h"
#include "api/KernelStartup.h"
#include "steps/preprocessing/ContactlessPreprocess.h"
#include "steps/completion/PseudoTrack.h"

int emv_preprocess_qpboc() { return emvData != nullptr ? preprocessQPBOC(emvData) : -1; }

int emv_generate_pseudo_track1(uint8_t* track, int capacity) {
  return emvData != nullptr ? buildPseudoTrack1(*emvData, track, capacity) : -1;
}

int emv_generate_pseudo_track2(uint8_t* track, int capacity) {
  return emvData != nullptr ? buildPseudoTrack2(*emvData, track, capacity) : -1;
}

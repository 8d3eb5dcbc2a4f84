// Contactless pre-processing on the application's request.
#include "api/KernelApi.h"
#include "api/KernelStartup.h"
#include "steps/ContactlessPreprocess.h"

int emv_preprocess_qpboc() { return preprocessQPBOC(emvData); }

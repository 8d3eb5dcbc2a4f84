#include "e2e/support/KernelExports.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "e2e/support/KernelRecorder.h"
#include "support/HexText.h"

namespace e2e {

namespace {

// T comes from the field, so the cast follows the header's declaration and nothing checks it
// against the library. A missing name leaves the pointer null and binding goes on, so one run
// lists all the missing exports.
template <typename T>
void bind(void* handle, T& fn, const char* name) {
  fn = reinterpret_cast<T>(dlsym(handle, name));
  if (fn == nullptr) ADD_FAILURE() << "missing export " << name;
}

}  // namespace

bool KernelExports::load() {
  const char* dir = std::getenv("PTS_BUILD_DIR");
  const std::string path = std::string(dir ? dir : ".") + "/lib/libChipKernel.so";
  handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    ADD_FAILURE() << "dlopen " << path << ": " << dlerror();
    return false;
  }
  bind(handle, kernelInitialize, "emv_kernel_initialize");
  bind(handle, signalInitialize, "emv_send_signal_initialize");
  bind(handle, signalAttr, "emv_set_mastercard_signal_attr");
  bind(handle, transInitialize, "emv_trans_initialize");
  bind(handle, setKernelType, "emv_set_kernel_type");
  bind(handle, setTransType, "emv_set_trans_type");
  bind(handle, setKernelAttr, "emv_set_kernel_attr");
  bind(handle, setTransAmount, "emv_set_trans_amount");
  bind(handle, setOtherAmount, "emv_set_other_amount");
  bind(handle, processNext, "emv_process_next");
  bind(handle, getCandidateList, "emv_get_candidate_list");
  bind(handle, setCandidateListResult, "emv_set_candidate_list_result");
  bind(handle, getTagData, "emv_get_tag_data");
  bind(handle, setTagData, "emv_set_tag_data");
  bind(handle, setDetData, "emv_set_det_data");
  bind(handle, stopProcess, "emv_stop_process");
  bind(handle, setOnlineResult, "emv_set_online_result");
  bind(handle, isCccError, "emv_is_ccc_error");
  bind(handle, aidClear, "emv_aidparam_clear");
  bind(handle, aidAdd, "emv_aidparam_add");
  bind(handle, contactlessAidClear, "emv_contactless_aidparam_clear");
  bind(handle, contactlessAidAdd, "emv_contactless_aidparam_add");
  bind(handle, terminalParamSetTlv, "emv_terminal_param_set_tlv");
  bind(handle, terminalParamSet2, "emv_terminal_param_set2");
  bind(handle, tornTransFileClear, "emv_torn_trans_file_clear");
  bind(handle, setDrl, "emv_terminal_param_set_drl");
  bind(handle, capkClear, "emv_capkparam_clear");
  bind(handle, capkAdd, "emv_capkparam_add");
  bind(handle, pseudoTrack2, "emv_generate_pseudo_track2");
  bind(handle, pseudoTrack1, "emv_generate_pseudo_track1");
  bind(handle, setOnlinePinEntered, "emv_set_online_pin_entered");
  bind(handle, isNeedSignature, "emv_is_need_signature");
  bind(handle, openReader, "open_reader");
  bind(handle, closeReader, "close_reader");
  return true;
}

std::string KernelExports::tagHex(int tagNumber, size_t capacity) const {
  std::vector<uint8_t> value(capacity);
  // The count returned must not exceed capacity, since toHex reads that many bytes of value.
  const int n = getTagData(tagNumber, value.data(), static_cast<int>(capacity));
  return n > 0 ? testsupport::toHex(value.data(), static_cast<size_t>(n)) : "";
}

KernelExports& loadedKernel(Signals signals) {
  static KernelExports kernel;
  // Runs once, so only the first caller's signals value counts: after a first call with
  // Signals::Off, a later one with Signals::On registers no signal callback. A failed load isn't
  // tried again either.
  static const bool loaded = [signals] {
    if (!kernel.load()) return false;
    if (kernel.kernelInitialize(KernelRecorder::callbacks()) != 1) return false;
    if (signals == Signals::On) kernel.signalInitialize(KernelRecorder::signalCallbacks());
    return true;
  }();
  EXPECT_TRUE(loaded);
  return kernel;
}

}  // namespace e2e

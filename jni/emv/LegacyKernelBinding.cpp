/*
 * Fills the binding record from an opened kernel library by walking two tables that pair a symbol
 * name with a field offset, so one loop can serve function pointers of different types. The
 * required table comes first and its first gap ends the binding; gaps in the optional table become
 * null slots that callers must test.
 */
#include "emv/LegacyKernelBinding.h"

#include "common/HalLog.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace legacy {

namespace {

struct Slot {
  const char* name;
  size_t offset;  // of the slot in EmvKernelBinding
};

// One token gives both the symbol name and the offset, so a field must be spelled exactly like the
// kernel's function. With 8-byte pointers, SLOT(open_reader_ex) becomes {"open_reader_ex", 8}.
#define SLOT(fn) {#fn, offsetof(EmvKernelBinding, fn)}

const Slot kRequired[] = {
    SLOT(open_reader), SLOT(close_reader), SLOT(get_card_type), SLOT(get_card_atr),
    SLOT(transmit_card), SLOT(emv_kernel_initialize), SLOT(emv_is_tag_present),
    SLOT(emv_get_tag_data), SLOT(emv_get_tag_list_data), SLOT(emv_set_tag_data),
    SLOT(emv_preprocess_qpboc), SLOT(emv_trans_initialize), SLOT(emv_get_version_string),
    SLOT(emv_set_trans_amount), SLOT(emv_set_other_amount), SLOT(emv_set_trans_type),
    SLOT(emv_set_kernel_type), SLOT(emv_process_next), SLOT(emv_is_need_advice),
    SLOT(emv_is_need_signature), SLOT(emv_set_force_online), SLOT(emv_get_card_record),
    SLOT(emv_get_candidate_list), SLOT(emv_set_candidate_list_result),
    SLOT(emv_set_id_check_result), SLOT(emv_set_online_pin_entered),
    SLOT(emv_set_pin_bypass_confirmed), SLOT(emv_set_online_result), SLOT(emv_aidparam_clear),
    SLOT(emv_aidparam_add), SLOT(emv_capkparam_clear), SLOT(emv_capkparam_add),
    SLOT(emv_terminal_param_set), SLOT(emv_exception_file_clear), SLOT(emv_exception_file_add),
    SLOT(emv_revoked_cert_clear), SLOT(emv_revoked_cert_add),
};

// Looked up after the required names, in this order.
const Slot kOptional[] = {
    SLOT(emv_get_kernel_type), SLOT(open_reader_ex), SLOT(emv_reload_upcash_balance),
    SLOT(emv_set_fastest_qpboc_process),
};

#undef SLOT

static_assert(sizeof(kRequired) / sizeof(kRequired[0]) == 37, "37 functions must exist");
// 37 required and 4 optional names make 41, which matches slots 0 to 40 once the library handle is
// subtracted.
static_assert(sizeof(kRequired) / sizeof(kRequired[0]) + sizeof(kOptional) / sizeof(kOptional[0]) ==
                  (sizeof(EmvKernelBinding) - sizeof(void*)) / sizeof(void (*)()),
              "one name per slot");

// Views a function pointer field as void*, which relies on both having the same size and
// representation, as dlsym does.
void*& slotOf(EmvKernelBinding& binding, const Slot& slot) {
  return *reinterpret_cast<void**>(reinterpret_cast<char*>(&binding) + slot.offset);
}

}  // namespace

bool bindKernelFunctions(EmvKernelBinding& binding, void* library) {
  binding.library = library;
  for (const Slot& slot : kRequired) {
    void* symbol = dlsym(library, slot.name);
    if (symbol == nullptr) {
      hal_sys_error("can't open %s: %s\n", slot.name, std::strerror(errno));
      return false;
    }
    slotOf(binding, slot) = symbol;
  }
  // A missing name stores null, so these slots are set whatever the record held before.
  for (const Slot& slot : kOptional) slotOf(binding, slot) = dlsym(library, slot.name);
  return true;
}

}  // namespace legacy

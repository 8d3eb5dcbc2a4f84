/*
 * Fills an EmvKernelBinding from an opened library by walking a table of symbol names, member
 * offsets and log messages. Each address found by dlsym is written at its member's offset, so one
 * loop serves functions of different signatures. The first missing name is logged and ends the
 * walk, and the caller still owns the library handle at that point.
 */
#include "emv/EmvKernelBinding.h"

#include "common/HalLog.h"

#include <dlfcn.h>

#include <cstddef>

namespace {

// One row of the lookup table, tying an exported symbol to the member that receives its address.
struct SlotName {
  const char* name;
  // A byte offset, not a slot number: with 8-byte pointers poweron_card, slot 3, lies at 24.
  size_t offset;        // of the slot in EmvKernelBinding
  const char* message;  // logged with dlerror() when the name is missing
};

// Builds name and offset from the same identifier, so the two cannot drift apart:
// SLOT(open_reader, msg) gives {"open_reader", 0, msg}. Renaming a member therefore also changes
// the symbol that is looked up.
#define SLOT(fn, msg) {#fn, offsetof(EmvKernelBinding, fn), msg}

// Lookup order: slot order, except that set_contactless_detach_enable comes after
// emv_set_kernel_attr. The message texts are the library's own, spelling included.
const SlotName kLookupOrder[] = {
    SLOT(open_reader, "can't open open_reader: %s\n"),
    SLOT(open_reader_ex, "can't open open_reader_ex: %s\n"),
    SLOT(close_reader, "can't open close_reader: %s\n"),
    SLOT(poweron_card, "can't open poweron_card: %s\n"),
    SLOT(get_card_type, "can't open get_card_type: %s\n"),
    SLOT(get_card_atr, "can't open get_card_atr: %s\n"),
    SLOT(transmit_card, "can't open transmit_card: %s\n"),
    SLOT(emv_kernel_initialize, "can't open emv_kernel_initialize: %s\n"),
    SLOT(emv_is_tag_present, "can't open emv_is_tag_present: %s\n"),
    SLOT(emv_get_tag_data, "can't open emv_get_tag_data: %s\n"),
    SLOT(emv_get_tag_list_data, "can't open emv_get_tag_list_data: %s\n"),
    SLOT(emv_set_tag_data, "can't open emv_set_tag_data: %s\n"),
    SLOT(emv_preprocess_qpboc, "can't open emv_preprocess_qpboc: %s\n"),
    SLOT(emv_trans_initialize, "can't open emv_trans_initialize: %s\n"),
    SLOT(emv_get_version_string, "can't open emv_get_version_string: %s\n"),
    SLOT(emv_set_trans_amount, "can't open emv_set_trans_amount: %s\n"),
    SLOT(emv_set_other_amount, "can't open emv_set_other_amount: %s\n"),
    SLOT(emv_set_trans_type, "can't open emv_set_trans_type: %s\n"),
    SLOT(emv_set_kernel_type, "can't open emv_set_kernel_type: %s\n"),
    SLOT(emv_process_next, "can't open emv_process_next: %s\n"),
    SLOT(emv_is_need_advice, "can't open emv_is_need_advice: %s\n"),
    SLOT(emv_is_need_signature, "can't open emv_is_need_signature: %s\n"),
    SLOT(emv_set_force_online, "can't open emv_set_force_online: %s\n"),
    SLOT(emv_get_card_record, "can't open emv_get_card_record: %s\n"),
    SLOT(emv_get_candidate_list, "can't open emv_get_candidate_list: %s\n"),
    SLOT(emv_set_candidate_list_result, "can't open emv_set_candidate_list_result: %s\n"),
    SLOT(emv_set_id_check_result, "can't open emv_set_id_check_result: %s\n"),
    SLOT(emv_set_online_pin_entered, "can't open emv_set_online_pin_entered: %s\n"),
    SLOT(emv_set_pin_bypass_confirmed, "can't open emv_set_pin_bypass_confirmed: %s\n"),
    SLOT(emv_set_online_result, "can't open emv_set_online_result: %s\n"),
    SLOT(emv_aidparam_clear, "can't open emv_aidparam_clear: %s\n"),
    SLOT(emv_aidparam_add, "can't open emv_aidparam_add: %s\n"),
    SLOT(emv_capkparam_clear, "can't open emv_capkparam_clear: %s\n"),
    SLOT(emv_capkparam_add, "can't open emv_capkparam_add: %s\n"),
    SLOT(emv_terminal_param_set_tlv, "can't open emv_terminal_param_set_tlv: %s\n"),
    SLOT(emv_exception_file_clear, "can't open emv_exception_file_clear: %s\n"),
    SLOT(emv_exception_file_add, "can't open emv_exception_file_add: %s\n"),
    SLOT(emv_revoked_cert_clear, "can't open emv_revoked_cert_clear: %s\n"),
    SLOT(emv_revoked_cert_add, "can't open emv_revoked_cert_add: %s\n"),
    SLOT(emv_log_file_clear, "can't open emv_log_file_clear: %s\n"),
    SLOT(emv_set_kernel_attr, "can't open emv_set_kernel_attr: %s\n"),
    SLOT(set_contactless_detach_enable, "can't open set_contactless_detach_enable: %s\n"),
    SLOT(emv_set_currency_symbol, "can't open emv_set_currency_symble: %s\n"),
    SLOT(emv_set_anti_shake, "can't open emv_set_anti_shake:%s\n"),
    SLOT(emv_anti_shake_finish, "can't open emv_anti_shake_finish:%s\n"),
};

#undef SLOT

// Counts rows only, not which members they name. A new function needs a member in the struct, a
// row here and a higher count.
static_assert(sizeof(kLookupOrder) / sizeof(kLookupOrder[0]) == 45, "one name per slot");

}  // namespace

// Does not close the library on failure; that stays with the caller.
bool bindKernelFunctions(EmvKernelBinding& binding, void* library) {
  // Stored before any lookup, so the handle is set in the record even when binding fails.
  binding.library = library;
  for (const SlotName& slot : kLookupOrder) {
    // Clears any older loader error, so the text read after a failed lookup belongs to this name.
    dlerror();
    void* symbol = dlsym(library, slot.name);
    if (symbol == nullptr) {
      // Reading the error also clears it, so the text is kept in a variable. It can be null, and
      // the empty string then stands in because %s must not receive a null pointer.
      const char* why = dlerror();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
      // The table's message is itself the format string, so every row needs exactly one %s.
      hal_sys_error(slot.message, why ? why : "");
#pragma GCC diagnostic pop
      // Slots bound earlier in the walk keep their addresses and later ones are untouched.
      return false;
    }
    *reinterpret_cast<void**>(reinterpret_cast<char*>(&binding) + slot.offset) = symbol;
  }
  return true;
}

package com.tolvexan.internal.jniinterface;

import com.brimsart.jniinterface.EMVKernelCallbacks;

/**
 * The Java side of the older kernel bridge, fallback class name: its 43 natives and the two callbacks the
 * kernel calls, which record what arrived in {@link EMVKernelCallbacks}.
 */
public class EMVKernelInterface {
    public static void cardEventOccured(int event) {
        EMVKernelCallbacks.add(EMVKernelInterface.class, "cardEventOccured", event, null);
    }

    public static void emvProcessCallback(byte[] status) {
        EMVKernelCallbacks.add(EMVKernelInterface.class, "emvProcessCallback", -1, status.clone());
    }

    public static native byte loadEMVKernel();
    public static native byte exitEMVKernel();
    public static native int open_reader(int reader);
    public static native int open_reader_ex(int reader, int mode);
    public static native void close_reader(int reader);
    public static native int get_card_type();
    public static native int get_card_atr(byte[] atr);
    public static native int transmit_card(byte[] command, int length, byte[] response, int capacity);
    public static native void emv_kernel_initialize();
    public static native int emv_is_tag_present(int tag);
    public static native int emv_get_tag_data(int tag, byte[] buffer, int capacity);
    public static native int emv_get_tag_list_data(int[] tags, int count, byte[] buffer, int capacity);
    public static native int emv_set_tag_data(int tag, byte[] data, int length);
    public static native int emv_preprocess_qpboc();
    public static native void emv_trans_initialize();
    public static native int emv_get_version_string(byte[] buffer, int capacity);
    public static native int emv_set_trans_amount(byte[] amount);
    public static native int emv_set_other_amount(byte[] amount);
    public static native int emv_set_trans_type(byte type);
    public static native int emv_set_kernel_type(byte type);
    public static native int emv_get_kernel_type();
    public static native int emv_process_next();
    public static native int emv_is_need_advice();
    public static native int emv_is_need_signature();
    public static native int emv_set_force_online(int value);
    public static native int emv_get_card_record(byte[] buffer, int capacity);
    public static native int emv_get_candidate_list(byte[] buffer, int capacity);
    public static native int emv_set_candidate_list_result(int index);
    public static native int emv_set_id_check_result(int value);
    public static native int emv_set_online_pin_entered(int value);
    public static native int emv_set_pin_bypass_confirmed(int value);
    public static native int emv_set_online_result(int result, byte[] responseCode, byte[] issuerData, int length);
    public static native int emv_aidparam_clear();
    public static native int emv_aidparam_add(byte[] tlv, int length);
    public static native int emv_capkparam_clear();
    public static native int emv_capkparam_add(byte[] tlv, int length);
    public static native int emv_terminal_param_set(byte[] record);
    public static native int emv_exception_file_clear();
    public static native int emv_exception_file_add(byte[] entry);
    public static native int emv_revoked_cert_clear();
    public static native int emv_revoked_cert_add(byte[] entry);
    public static native int emv_reload_upcash_balance();
    public static native int emv_set_fastest_qpboc_process(int value);
}

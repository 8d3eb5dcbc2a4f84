package com.tolvexan.zirarezev.activity;

import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;

/** The Java side of the newer kernel bridge: its 47 natives and the two callbacks the kernel calls. */
public class FuncActivity {
    /** One callback as it arrived: what it carried and the thread it ran on. */
    public static final class Callback {
        public final String method;
        public final int event;
        public final byte[] status;
        public final Thread thread;

        Callback(String method, int event, byte[] status) {
            this.method = method;
            this.event = event;
            this.status = status;
            this.thread = Thread.currentThread();
        }
    }

    public static final BlockingQueue<Callback> callbacks = new LinkedBlockingQueue<>();

    public static void cardEventOccured(int event) {
        callbacks.add(new Callback("cardEventOccured", event, null));
    }

    public static void emvProcessCallback(byte[] status) {
        callbacks.add(new Callback("emvProcessCallback", -1, status.clone()));
    }

    public static native byte loadEMVKernel(byte[] path, int length);
    public static native byte exitEMVKernel();
    public static native int open_reader(int reader);
    public static native void close_reader(int reader);
    public static native int poweron_card();
    public static native int open_reader_ex(int reader, int mode);
    public static native int get_card_type();
    public static native int get_card_atr(byte[] atr);
    public static native int transmit_card(byte[] command, int length, byte[] response, int capacity);
    public static native void set_contactless_detach_enable(int value);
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
    public static native int emv_terminal_param_set_tlv(byte[] tlv, int length);
    public static native int emv_exception_file_clear();
    public static native int emv_exception_file_add(byte[] entry);
    public static native int emv_revoked_cert_clear();
    public static native int emv_revoked_cert_add(byte[] entry);
    public static native int emv_log_file_clear();
    public static native int emv_set_kernel_attr(byte[] data, int length);
    public static native int emv_set_currency_symbol(byte[] data, int length);
    public static native void emv_set_anti_shake(int value);
    public static native void emv_anti_shake_finish(int value);
}

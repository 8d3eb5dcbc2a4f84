package sdktest;

import static sdktest.TestRunner.check;
import static sdktest.TestRunner.checkEquals;

import com.tolvexan.zirarezev.activity.FuncActivity;
import java.nio.charset.StandardCharsets;
import java.util.concurrent.TimeUnit;

/**
 * Offline PIN through the newer kernel bridge with the real kernel (OfflinePinTransaction): the PIN
 * pad's key set comes with the terminal parameters (DF7F), and nothing secret reaches the log.
 */
public final class KernelBridgeOfflinePinTest {
    private static final String LIB = System.getProperty("sdktest.lib");
    private static final String PROFILE = System.getProperty("sdktest.profiles") + "/contact-offline-pin.json";

    public static void main(String[] args) {
        System.load(LIB + "/libtolvexan_emv_kernel.so");
        NativeProbe.simReset();
        TestRunner.run(KernelBridgeOfflinePinTest.class);
    }

    private static final OfflinePinTransaction.Kernel KERNEL = new OfflinePinTransaction.Kernel() {
        public int openReader(int reader) { return FuncActivity.open_reader(reader); }
        public void transInitialize() { FuncActivity.emv_trans_initialize(); }
        public int setKernelType(byte type) { return FuncActivity.emv_set_kernel_type(type); }
        public int setTransType(byte type) { return FuncActivity.emv_set_trans_type(type); }
        public int setAmount(byte[] text) { return FuncActivity.emv_set_trans_amount(text); }
        public int setTag(int tag, byte[] data, int length) { return FuncActivity.emv_set_tag_data(tag, data, length); }
        public int getTag(int tag, byte[] buffer, int capacity) { return FuncActivity.emv_get_tag_data(tag, buffer, capacity); }
        public int isTagPresent(int tag) { return FuncActivity.emv_is_tag_present(tag); }
        public int processNext() { return FuncActivity.emv_process_next(); }
        public int onlinePinEntered(int value) { return FuncActivity.emv_set_online_pin_entered(value); }
        public int onlineResult(int result, byte[] code) { return FuncActivity.emv_set_online_result(result, code, null, 0); }
        public byte[] nextStatus() throws InterruptedException {
            while (true) {
                FuncActivity.Callback c = FuncActivity.callbacks.poll(5, TimeUnit.SECONDS);
                check(c != null, "a status within 5 s");
                if (c.method.equals("emvProcessCallback")) return c.status;
            }
        }
        public void awaitInsertion() throws InterruptedException {
            while (true) {
                FuncActivity.Callback c = FuncActivity.callbacks.poll(5, TimeUnit.SECONDS);
                check(c != null, "the card inserted within 5 s");
                if (c.method.equals("cardEventOccured") && c.event == 0) return;
            }
        }
    };

    /** Terminal parameters for a contact purchase with plaintext offline PIN, then the given items. */
    private static byte[] terminalTlv(String extraHex, byte[] keySet) {
        byte[] head = PinpadTestSupport.hex("5F2A020840" + "5F360102" + "9F1A020840" + "9F3303E0A8C8" + "9F350122"
                + "9F40056000F0A001" + "9F1C083132333435363738" + extraHex);
        byte[] out = new byte[head.length + keySet.length];
        System.arraycopy(head, 0, out, 0, head.length);
        System.arraycopy(keySet, 0, out, head.length, keySet.length);
        return out;
    }

    private static byte[] withKeySet(byte[] keySet) {
        return terminalTlv("DF7F" + String.format("%02X", keySet.length), keySet);
    }

    public static void test01_theKeySetComesWithTheTerminalParameters() {
        byte[] path = (LIB + "/libChipKernel.so").getBytes(StandardCharsets.UTF_8);
        checkEquals(0, FuncActivity.loadEMVKernel(path, path.length), "load");
        FuncActivity.emv_kernel_initialize();
        NativeProbe.startLogCapture();
        byte[] keySet = OfflinePinTransaction.keySet();
        byte[] shortSet = java.util.Arrays.copyOf(keySet, 55);
        byte[] refused = withKeySet(shortSet);
        checkEquals(-1, FuncActivity.emv_terminal_param_set_tlv(refused, refused.length), "55 bytes are refused");
        byte[] tlv = withKeySet(keySet);
        checkEquals(0, FuncActivity.emv_terminal_param_set_tlv(tlv, tlv.length), "the terminal with its key set");
        checkEquals(-1, FuncActivity.emv_is_tag_present(OfflinePinTransaction.TAG_KEY_SET), "not a data object");
        checkEquals(1, FuncActivity.emv_aidparam_clear(), "clear the applications");
        byte[] aid = PinpadTestSupport.hex("9F0607A0000000031010" + "DF010100" + "9F09020096" + "DF1105DC4000A800"
                + "DF1205DC4004F800" + "DF13050010000000" + "9F1B0400001388" + "DF150400000000"
                + "DF160163" + "DF170100" + "DF14039F3704" + "DF180101");
        checkEquals(0, FuncActivity.emv_aidparam_add(aid, aid.length), "the card's application");
    }

    public static void test02_anOfflinePinTransactionVerifiesThePinAndLogsNoSecret() throws Exception {
        OfflinePinTransaction.Outcome outcome = OfflinePinTransaction.run(KERNEL, PROFILE);
        OfflinePinTransaction.checkPinVerified(KERNEL, outcome);
        OfflinePinTransaction.checkNothingSecretLogged();
        FuncActivity.close_reader(1);
        NativeProbe.simContactRemove(0);
    }

    public static void test03_withoutTheKeySetThePinIsNotVerified() throws Exception {
        byte[] tlv = withKeySet(new byte[0]);
        checkEquals(0, FuncActivity.emv_terminal_param_set_tlv(tlv, tlv.length), "an empty DF7F removes the set");
        NativeProbe.startLogCapture();
        OfflinePinTransaction.Outcome outcome = OfflinePinTransaction.run(KERNEL, PROFILE);
        check(!NativeProbe.loggedAnywhere("0020008008"), "no VERIFY without the key set: " + outcome.steps);
        FuncActivity.close_reader(1);
        NativeProbe.simContactRemove(0);
        checkEquals(0, FuncActivity.exitEMVKernel(), "exit");
    }
}

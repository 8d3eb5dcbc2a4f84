package sdktest;

import static sdktest.LegacyKernelBridgeSupport.LIB;
import static sdktest.LegacyKernelBridgeSupport.useKernel;
import static sdktest.TestRunner.check;
import static sdktest.TestRunner.checkEquals;

import com.brimsart.jniinterface.EMVKernelCallbacks;
import com.brimsart.jniinterface.EMVKernelInterface;
import java.nio.charset.StandardCharsets;
import java.util.concurrent.TimeUnit;

/**
 * Offline PIN through the older kernel bridge with the real kernel (OfflinePinTransaction): the
 * terminal comes from the fixed-layout record and the PIN pad's key set from emv_set_tag_data (DF7F),
 * the one way in among this bridge's natives; nothing secret reaches the log.
 */
public final class LegacyKernelBridgeOfflinePinTest {
    private static final String PROFILE = System.getProperty("sdktest.profiles") + "/contact-offline-pin.json";

    public static void main(String[] args) {
        System.load(LegacyKernelBridgeSupport.BRIDGE);
        NativeProbe.simReset();
        TestRunner.run(LegacyKernelBridgeOfflinePinTest.class);
    }

    private static final OfflinePinTransaction.Kernel KERNEL = new OfflinePinTransaction.Kernel() {
        public int openReader(int reader) { return EMVKernelInterface.open_reader(reader); }
        public void transInitialize() { EMVKernelInterface.emv_trans_initialize(); }
        public int setKernelType(byte type) { return EMVKernelInterface.emv_set_kernel_type(type); }
        public int setTransType(byte type) { return EMVKernelInterface.emv_set_trans_type(type); }
        public int setAmount(byte[] text) { return EMVKernelInterface.emv_set_trans_amount(text); }
        public int setTag(int tag, byte[] data, int length) { return EMVKernelInterface.emv_set_tag_data(tag, data, length); }
        public int getTag(int tag, byte[] buffer, int capacity) { return EMVKernelInterface.emv_get_tag_data(tag, buffer, capacity); }
        public int isTagPresent(int tag) { return EMVKernelInterface.emv_is_tag_present(tag); }
        public int processNext() { return EMVKernelInterface.emv_process_next(); }
        public int onlinePinEntered(int value) { return EMVKernelInterface.emv_set_online_pin_entered(value); }
        public int onlineResult(int result, byte[] code) { return EMVKernelInterface.emv_set_online_result(result, code, null, 0); }
        public byte[] nextStatus() throws InterruptedException {
            while (true) {
                EMVKernelCallbacks.Callback c = EMVKernelCallbacks.received.poll(5, TimeUnit.SECONDS);
                check(c != null, "a status within 5 s");
                if (c.method.equals("emvProcessCallback")) return c.status;
            }
        }
        public void awaitInsertion() throws InterruptedException {
            while (true) {
                EMVKernelCallbacks.Callback c = EMVKernelCallbacks.received.poll(5, TimeUnit.SECONDS);
                check(c != null, "the card inserted within 5 s");
                if (c.method.equals("cardEventOccured") && c.event == 0) return;
            }
        }
    };

    /** The fixed terminal record, bytes 0 to 52, with plaintext offline PIN among the capabilities. */
    private static byte[] terminalRecord() {
        byte[] name = "HOST TERMINAL".getBytes(StandardCharsets.US_ASCII);
        byte[] record = new byte[53];
        System.arraycopy(PinpadTestSupport.hex("0840"), 0, record, 0, 2);                     // 9F1A
        System.arraycopy("12345678".getBytes(StandardCharsets.US_ASCII), 0, record, 2, 8);    // 9F1C
        System.arraycopy("00000001".getBytes(StandardCharsets.US_ASCII), 0, record, 10, 8);   // 9F1E
        System.arraycopy(PinpadTestSupport.hex("0840"), 0, record, 18, 2);                    // 5F2A
        System.arraycopy(PinpadTestSupport.hex("E0A8C8"), 0, record, 20, 3);                  // 9F33
        record[23] = 0x22;                                                                    // 9F35
        record[24] = 0x02;                                                                    // 5F36
        System.arraycopy(PinpadTestSupport.hex("6000F0A001"), 0, record, 25, 5);              // 9F40
        record[30] = (byte) name.length;                                                      // 9F4E
        System.arraycopy(name, 0, record, 31, name.length);
        return record;
    }

    public static void test01_theKeySetIsGivenAsATagAndNeverStored() {
        useKernel(LIB + "/libChipKernel.so");
        checkEquals(0, EMVKernelInterface.loadEMVKernel(), "load");
        EMVKernelInterface.emv_kernel_initialize();
        NativeProbe.startLogCapture();
        checkEquals(0, EMVKernelInterface.emv_terminal_param_set(terminalRecord()), "terminal record");
        byte[] keySet = OfflinePinTransaction.keySet();
        checkEquals(-1, EMVKernelInterface.emv_set_tag_data(OfflinePinTransaction.TAG_KEY_SET, keySet, 48),
                "48 bytes are refused");
        checkEquals(56, EMVKernelInterface.emv_set_tag_data(OfflinePinTransaction.TAG_KEY_SET, keySet, 56), "the key set");
        checkEquals(-1, EMVKernelInterface.emv_is_tag_present(OfflinePinTransaction.TAG_KEY_SET), "not a data object");
        checkEquals(-1, EMVKernelInterface.emv_get_tag_data(OfflinePinTransaction.TAG_KEY_SET, new byte[64], 64),
                "nothing to read back");
        checkEquals(1, EMVKernelInterface.emv_aidparam_clear(), "clear the applications");
        byte[] aid = PinpadTestSupport.hex("9F0607A0000000031010" + "DF010100" + "9F09020096" + "DF1105DC4000A800"
                + "DF1205DC4004F800" + "DF13050010000000" + "9F1B0400001388" + "DF150400000000"
                + "DF160163" + "DF170100" + "DF14039F3704" + "DF180101");
        checkEquals(0, EMVKernelInterface.emv_aidparam_add(aid, aid.length), "the card's application");
    }

    public static void test02_anOfflinePinTransactionVerifiesThePinAndLogsNoSecret() throws Exception {
        OfflinePinTransaction.Outcome outcome = OfflinePinTransaction.run(KERNEL, PROFILE);
        OfflinePinTransaction.checkPinVerified(KERNEL, outcome);
        OfflinePinTransaction.checkNothingSecretLogged();
        EMVKernelInterface.close_reader(1);
        NativeProbe.simContactRemove(0);
    }

    public static void test03_withoutTheKeySetThePinIsNotVerified() throws Exception {
        checkEquals(0, EMVKernelInterface.emv_set_tag_data(OfflinePinTransaction.TAG_KEY_SET, new byte[1], 0),
                "length 0 removes the set");
        NativeProbe.startLogCapture();
        OfflinePinTransaction.Outcome outcome = OfflinePinTransaction.run(KERNEL, PROFILE);
        check(!NativeProbe.loggedAnywhere("0020008008"), "no VERIFY without the key set: " + outcome.steps);
        EMVKernelInterface.close_reader(1);
        NativeProbe.simContactRemove(0);
        checkEquals(0, EMVKernelInterface.exitEMVKernel(), "exit");
    }
}

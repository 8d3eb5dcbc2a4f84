package sdktest;

import static sdktest.TestRunner.check;
import static sdktest.TestRunner.checkEquals;

import com.tolvexan.zirarezev.activity.FuncActivity;
import java.nio.charset.StandardCharsets;
import java.util.concurrent.TimeUnit;

/**
 * The newer kernel bridge against a stand-in kernel that answers with what it was passed.
 * The methods run in name order and share the process: the first ones test loading.
 */
public final class KernelBridgeTest {
    private static final String LIB = System.getProperty("sdktest.lib");
    private static final String FAKE = LIB + "/libfake_chip_kernel.so";
    private static final String FAKE_INCOMPLETE = LIB + "/libfake_chip_kernel_incomplete.so";

    public static void main(String[] args) {
        System.load(LIB + "/libtolvexan_emv_kernel.so");
        TestRunner.run(KernelBridgeTest.class);
    }

    private static byte load(String path) {
        byte[] bytes = path.getBytes(StandardCharsets.UTF_8);
        return FuncActivity.loadEMVKernel(bytes, bytes.length);
    }

    public static void test01_beforeLoadTheGuardedNativesAnswerTheirFailure() {
        NativeProbe.startLogCapture();
        checkEquals(0, FuncActivity.open_reader(1), "open_reader before load");
        check(NativeProbe.logged("HAL", "jni invoke g_emv_kernel_instance->open_reader null\n"),
                "open_reader logs the missing kernel");
        checkEquals(-1, FuncActivity.open_reader_ex(1, 1), "open_reader_ex before load");
        checkEquals(-1, FuncActivity.exitEMVKernel(), "exit without load");
        FuncActivity.emv_set_anti_shake(1);      // no kernel: nothing happens, nothing crashes
        FuncActivity.emv_anti_shake_finish(1);
        checkEquals(-1, FuncActivity.emv_get_tag_data(0x9F02, new byte[8], 8), "other natives refuse");
    }

    public static void test02_badPathIsMinusTwoWithTheLoadersText() {
        NativeProbe.startLogCapture();
        checkEquals(-2, load(LIB + "/no-such-kernel.so"), "bad path");
        boolean found = false;
        for (String r : NativeProbe.logRecords()) {
            found |= r.startsWith("HAL|6|can't open emv kernel: ") && r.contains("no-such-kernel.so");
        }
        check(found, "the loader's text is logged");
    }

    public static void test03_missingLastNameIsMinusOneAndBindsNothing() {
        NativeProbe.startLogCapture();
        checkEquals(-1, load(FAKE_INCOMPLETE), "kernel without emv_anti_shake_finish");
        boolean found = false;
        for (String r : NativeProbe.logRecords()) {
            found |= r.startsWith("HAL|6|can't open emv_anti_shake_finish:")
                    && r.contains("emv_anti_shake_finish") && !r.contains("finish: ");
        }
        check(found, "the missing name's own message");
        checkEquals(0, FuncActivity.open_reader(1), "nothing stays bound");
    }

    public static void test04_negativeOrOversizedPathLengthIsRefusedOrBounded() {
        checkEquals(-1, FuncActivity.loadEMVKernel(new byte[4], -1), "negative length");
        checkEquals(-1, FuncActivity.loadEMVKernel(null, 3), "null path");
        byte[] path = FAKE.getBytes(StandardCharsets.UTF_8);
        // A length beyond the array is cut at the array's end: the path is still the whole array.
        checkEquals(0, FuncActivity.loadEMVKernel(path, path.length + 100), "oversized length");
        checkEquals(0, FuncActivity.exitEMVKernel(), "exit after load");
    }

    public static void test05_loadTwiceOpensOnce() {
        checkEquals(0, load(FAKE), "first load");
        checkEquals(0, load(LIB + "/no-such-kernel.so"), "second load ignores the path");
        checkEquals(101, FuncActivity.open_reader(1), "bound to the fake");
    }

    public static void test06_argumentsReachTheKernelAsGiven() {
        checkEquals(156, FuncActivity.emv_set_trans_type((byte) -100), "trans type as unsigned byte");
        checkEquals(255, FuncActivity.emv_set_kernel_type((byte) -1), "kernel type as unsigned byte");
        checkEquals(12, FuncActivity.open_reader_ex(1, 2), "open_reader_ex");
        checkEquals(1 + 2 + 3, FuncActivity.emv_set_tag_data(0x9F02, new byte[] {1, 2, 3, 4}, 3), "set tag");
        checkEquals(0x9F02 + 0x5A + 5, FuncActivity.emv_get_tag_list_data(new int[] {0x9F02, 0x5A}, 2,
                new byte[5], 5), "tag list");
        checkEquals(4, FuncActivity.emv_set_trans_amount("1000".getBytes(StandardCharsets.US_ASCII)),
                "amount text ends at the array's end");
        checkEquals(1007, FuncActivity.emv_set_other_amount("1234567".getBytes(StandardCharsets.US_ASCII)),
                "other amount");
        byte[] entry = new byte[20];
        entry[19] = 42;
        checkEquals(42, FuncActivity.emv_exception_file_add(entry), "exception entry of 20 bytes");
        byte[] revoked = new byte[9];
        revoked[8] = 17;
        checkEquals(17, FuncActivity.emv_revoked_cert_add(revoked), "revocation entry of 9 bytes");
        FuncActivity.emv_set_anti_shake(5);
        FuncActivity.emv_anti_shake_finish(6);
        checkEquals(5, FuncActivity.emv_is_need_advice(), "anti-shake value forwarded");
        checkEquals(6, FuncActivity.emv_is_need_signature(), "anti-shake finish forwarded");
    }

    public static void test06a_oneArrayAsCommandAndResponseKeepsTheAnswer() {
        // The stand-in answers a command of class 00 with its bytes inverted.
        byte[] apdu = {0x00, (byte) 0xA4, 0x04, 0x00};
        checkEquals(4, FuncActivity.transmit_card(apdu, 4, apdu, 4), "transmit in place");
        check(apdu[0] == (byte) 0xFF && apdu[1] == 0x5B && apdu[2] == (byte) 0xFB && apdu[3] == (byte) 0xFF,
                "the answer, not the command, is in the array: " + apdu[0] + " " + apdu[1] + " " + apdu[2] + " " + apdu[3]);
        byte[] separate = new byte[4];
        byte[] command = {0x00, 0x12};
        checkEquals(2, FuncActivity.transmit_card(command, 2, separate, 4), "transmit to another array");
        check(command[0] == 0x00 && command[1] == 0x12 && separate[0] == (byte) 0xFF && separate[1] == (byte) 0xED,
                "the command array unchanged, the answer in the other");
    }

    public static void test07_onlineResultPassesNullIssuerDataForNullOrEmpty() {
        byte[] code = "Y1".getBytes(StandardCharsets.US_ASCII);
        checkEquals(1000 + 100 + 0 + 1, FuncActivity.emv_set_online_result(1, code, null, 5), "null data");
        checkEquals(1000 + 100 + 0 + 1, FuncActivity.emv_set_online_result(1, code, new byte[4], 0), "length 0");
        checkEquals(2000 + 100 + 4 + 1, FuncActivity.emv_set_online_result(1, code, new byte[4], 4), "data");
        checkEquals(-1, FuncActivity.emv_set_online_result(1, new byte[1], null, 0), "short response code");
    }

    public static void test08_lengthsBeyondTheJavaArrayAreRefused() {
        byte[] four = new byte[4];
        checkEquals(-1, FuncActivity.emv_get_tag_data(0x9F02, four, 5), "tag data capacity");
        checkEquals(-1, FuncActivity.emv_set_tag_data(0x9F02, four, 5), "tag data length");
        checkEquals(-1, FuncActivity.emv_set_tag_data(0x9F02, null, 0), "null data");
        checkEquals(-1, FuncActivity.emv_get_tag_list_data(new int[1], 2, four, 4), "tag count");
        checkEquals(-1, FuncActivity.emv_get_tag_list_data(new int[1], 1, four, 5), "tag list capacity");
        checkEquals(-1, FuncActivity.transmit_card(four, 5, four, 4), "command length");
        checkEquals(-1, FuncActivity.transmit_card(four, 4, four, 5), "response capacity");
        checkEquals(-1, FuncActivity.emv_aidparam_add(four, 5), "aid tlv length");
        checkEquals(-1, FuncActivity.emv_capkparam_add(four, 5), "capk tlv length");
        checkEquals(-1, FuncActivity.emv_terminal_param_set_tlv(four, -1), "negative length");
        checkEquals(-1, FuncActivity.emv_exception_file_add(new byte[19]), "short exception entry");
        checkEquals(-1, FuncActivity.emv_revoked_cert_add(new byte[8]), "short revocation entry");
        checkEquals(-1, FuncActivity.emv_get_card_record(four, 450), "card record capacity");
        checkEquals(-1, FuncActivity.emv_get_candidate_list(four, 5), "candidate list capacity");
        checkEquals(-1, FuncActivity.emv_get_version_string(four, 18), "version capacity");
        checkEquals(-1, FuncActivity.emv_set_kernel_attr(four, 5), "kernel attr length");
        checkEquals(-1, FuncActivity.emv_set_currency_symbol(four, 5), "currency length");
        checkEquals(-1, FuncActivity.get_card_atr(null), "null ATR buffer");
        byte[] buffer = new byte[8];
        checkEquals(8, FuncActivity.emv_get_tag_data(0x9F02, buffer, 8), "exact capacity works");
        checkEquals(0x5A, buffer[7], "and fills the array");
    }

    public static void test09_shortAtrArrayGetsItsLengthOnly() {
        byte[] atr = new byte[4];
        checkEquals(33, FuncActivity.get_card_atr(atr), "the kernel's ATR length");
        check(atr[0] == (byte) 0xA0 && atr[3] == (byte) 0xA3, "the first bytes are copied");
        byte[] full = new byte[64];
        checkEquals(33, FuncActivity.get_card_atr(full), "full buffer");
        check(full[32] == (byte) 0xC0 && full[33] == 0, "33 bytes and no more");
    }

    public static void test10_callbacksArriveOnKernelThreadsWhichAreDetachedAfter() throws Exception {
        FuncActivity.callbacks.clear();
        FuncActivity.emv_kernel_initialize();
        checkEquals(0, FuncActivity.emv_process_next(), "process next");
        FuncActivity.Callback event = FuncActivity.callbacks.poll(5, TimeUnit.SECONDS);
        FuncActivity.Callback status = FuncActivity.callbacks.poll(5, TimeUnit.SECONDS);
        check(event != null && status != null, "both callbacks arrived");
        check(event.method.equals("cardEventOccured") && event.event == 0, "card event 0");
        check(status.method.equals("emvProcessCallback"), "process callback");
        checkEquals(2, status.status.length, "two status bytes");
        check(status.status[0] == 2 && status.status[1] == 1, "status {2, 1}");
        check(event.thread != Thread.currentThread(), "not on the caller's thread");
        event.thread.join(5000);
        check(!event.thread.isAlive(), "the kernel thread was detached");
    }

    public static void test11_exitUnloadsAndAllowsAnotherLoad() {
        checkEquals(0, FuncActivity.exitEMVKernel(), "exit");
        checkEquals(0, FuncActivity.open_reader(1), "unbound after exit");
        checkEquals(0, load(FAKE), "load again");
        checkEquals(102, FuncActivity.open_reader(2), "bound again");
    }
}

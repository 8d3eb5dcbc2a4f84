package sdktest;

import static sdktest.LegacyKernelBridgeSupport.LIB;
import static sdktest.LegacyKernelBridgeSupport.loggedStarting;
import static sdktest.LegacyKernelBridgeSupport.next;
import static sdktest.LegacyKernelBridgeSupport.useKernel;
import static sdktest.TestRunner.check;
import static sdktest.TestRunner.checkEquals;

import com.brimsart.jniinterface.EMVKernelCallbacks;
import com.brimsart.jniinterface.EMVKernelInterface;
import java.nio.charset.StandardCharsets;
import java.util.concurrent.TimeUnit;
import java.util.function.IntSupplier;

/**
 * The older kernel bridge against stand-in kernels that answer with what they were passed. The
 * methods run in name order and share the process: the first ones test loading.
 */
public final class LegacyKernelBridgeTest {
    private static final String FAKE = LIB + "/libfake_chip_kernel_legacy.so";
    private static final String FAKE_REQUIRED_ONLY = LIB + "/libfake_chip_kernel_legacy_required_only.so";
    private static final String FAKE_NO_REVOKED = LIB + "/libfake_chip_kernel_legacy_no_revoked_cert_add.so";
    // The newer bridge's stand-in: it has no emv_terminal_param_set, which the older bridge requires.
    private static final String NEWER_FAKE = LIB + "/libfake_chip_kernel.so";

    public static void main(String[] args) {
        System.load(LegacyKernelBridgeSupport.BRIDGE);
        TestRunner.run(LegacyKernelBridgeTest.class);
    }

    private static final class Case {
        final String what;
        final int expected;
        final IntSupplier call;

        Case(String what, int expected, IntSupplier call) {
            this.what = what;
            this.expected = expected;
            this.call = call;
        }
    }

    private static void checkAll(Case... cases) {
        for (Case c : cases) checkEquals(c.expected, c.call.getAsInt(), c.what);
    }

    private static byte[] ascii(String s) {
        return s.getBytes(StandardCharsets.US_ASCII);
    }

    public static void test01_theKernelIsOpenedFromTheTerminalsFixedPath() {
        NativeProbe.startLogCapture();
        // Nothing at the fixed path on a host: the loader's text names it.
        useKernel(null);
        checkEquals(-2, EMVKernelInterface.loadEMVKernel(), "no kernel at the fixed path");
        check(loggedStarting("HAL_JNI|6", "can't open emv kernel: ", LegacyKernelBridgeSupport.FIXED_PATH),
                "the loader's text with the fixed path");
        useKernel(FAKE);
        checkEquals(0, EMVKernelInterface.loadEMVKernel(), "a kernel at the fixed path");
        check(PathShim.requested(LegacyKernelBridgeSupport.FIXED_PATH), "opened by exactly that path");
        checkEquals(0, EMVKernelInterface.exitEMVKernel(), "exit");
    }

    public static void test02_beforeLoadTheNativesAnswerTheirFailure() {
        NativeProbe.startLogCapture();
        checkAll(
                new Case("open_reader", 0, () -> EMVKernelInterface.open_reader(1)),
                new Case("open_reader_ex", -1, () -> EMVKernelInterface.open_reader_ex(1, 1)),
                new Case("emv_get_kernel_type", -1, EMVKernelInterface::emv_get_kernel_type),
                new Case("emv_reload_upcash_balance", -1, EMVKernelInterface::emv_reload_upcash_balance),
                new Case("emv_set_fastest_qpboc_process", -1, () -> EMVKernelInterface.emv_set_fastest_qpboc_process(1)),
                new Case("emv_terminal_param_set", -1, () -> EMVKernelInterface.emv_terminal_param_set(new byte[53])),
                new Case("emv_get_tag_data", -1, () -> EMVKernelInterface.emv_get_tag_data(0x9F02, new byte[8], 8)),
                new Case("emv_process_next", -1, EMVKernelInterface::emv_process_next),
                new Case("exitEMVKernel", -1, EMVKernelInterface::exitEMVKernel));
        check(NativeProbe.logged("HAL_JNI|4", "jni invoke g_emv_kernel_instance->open_reader null\n"),
                "open_reader logs the missing kernel at INFO");
        EMVKernelInterface.close_reader(1);  // no kernel: nothing happens, nothing crashes
        EMVKernelInterface.emv_trans_initialize();
        EMVKernelInterface.emv_kernel_initialize();
    }

    public static void test03_aKernelWithoutARequiredFunctionIsRefusedAndLeavesNothingBound() {
        String[][] cases = {
            {NEWER_FAKE, "emv_terminal_param_set"},
            {FAKE_NO_REVOKED, "emv_revoked_cert_add"},  // the last required name looked up
        };
        for (String[] c : cases) {
            NativeProbe.startLogCapture();
            useKernel(c[0]);
            checkEquals(-1, EMVKernelInterface.loadEMVKernel(), "load without " + c[1]);
            check(loggedStarting("HAL_JNI|6", "can't open " + c[1] + ": ", ""), "the message names " + c[1]);
            checkEquals(0, EMVKernelInterface.open_reader(1), "nothing bound after " + c[1]);
            checkEquals(-1, EMVKernelInterface.exitEMVKernel(), "nothing to exit after " + c[1]);
        }
    }

    public static void test04_aKernelWithoutTheOptionalFunctionsLoads() throws Exception {
        NativeProbe.startLogCapture();
        useKernel(FAKE_REQUIRED_ONLY);
        checkEquals(0, EMVKernelInterface.loadEMVKernel(), "load with the required names only");
        check(!NativeProbe.loggedAnywhere("can't open"), "a missing optional name logs nothing");
        checkAll(
                new Case("open_reader_ex", -1, () -> EMVKernelInterface.open_reader_ex(1, 1)),
                new Case("emv_get_kernel_type", -1, EMVKernelInterface::emv_get_kernel_type),
                new Case("emv_reload_upcash_balance", -1, EMVKernelInterface::emv_reload_upcash_balance),
                new Case("emv_set_fastest_qpboc_process", -1, () -> EMVKernelInterface.emv_set_fastest_qpboc_process(1)),
                new Case("open_reader", 101, () -> EMVKernelInterface.open_reader(1)),
                new Case("emv_process_next", 0, EMVKernelInterface::emv_process_next));
        checkEquals(0, EMVKernelInterface.exitEMVKernel(), "exit");
    }

    public static void test05_loadTwiceOpensOnce() {
        NativeProbe.startLogCapture();
        useKernel(FAKE);
        checkEquals(0, EMVKernelInterface.loadEMVKernel(), "first load");
        useKernel(LIB + "/no-such-kernel.so");
        checkEquals(0, EMVKernelInterface.loadEMVKernel(), "a second load opens nothing");
        checkEquals(18, EMVKernelInterface.emv_get_kernel_type(), "still the first kernel");
        check(!NativeProbe.loggedAnywhere("Kernalpath") && !NativeProbe.loggedAnywhere("Find class"),
                "the load logs neither the path nor, with the primary class present, a class");
    }

    public static void test06_eachNativePassesItsArgumentsAndTheKernelsResult() {
        byte[] exception = new byte[20];
        exception[19] = 42;
        byte[] revoked = new byte[9];
        revoked[8] = 17;
        byte[] record = new byte[53];
        record[0] = 3;
        record[52] = 4;
        checkAll(
                new Case("open_reader", 103, () -> EMVKernelInterface.open_reader(3)),
                new Case("open_reader_ex", 25, () -> EMVKernelInterface.open_reader_ex(2, 5)),
                new Case("get_card_type", 2, EMVKernelInterface::get_card_type),
                new Case("transmit_card", 3, () -> EMVKernelInterface.transmit_card(new byte[] {1, 2, 3, 4}, 3, new byte[8], 8)),
                new Case("emv_is_tag_present", 0x02, () -> EMVKernelInterface.emv_is_tag_present(0x9F02)),
                new Case("emv_get_tag_data", 6, () -> EMVKernelInterface.emv_get_tag_data(0x57, new byte[6], 6)),
                new Case("emv_get_tag_list_data", 1 + 2 + 3 + 10,
                        () -> EMVKernelInterface.emv_get_tag_list_data(new int[] {1, 2, 3}, 3, new byte[10], 10)),
                new Case("emv_set_tag_data", 10 + 20, () -> EMVKernelInterface.emv_set_tag_data(0x9F02, new byte[] {10, 20, 30}, 2)),
                new Case("emv_preprocess_qpboc", 13, EMVKernelInterface::emv_preprocess_qpboc),
                new Case("emv_get_version_string", 5, () -> EMVKernelInterface.emv_get_version_string(new byte[8], 8)),
                new Case("emv_set_trans_amount", 5, () -> EMVKernelInterface.emv_set_trans_amount(ascii("12345"))),
                new Case("emv_set_other_amount", 1002, () -> EMVKernelInterface.emv_set_other_amount(ascii("12"))),
                new Case("emv_set_trans_type as unsigned byte", 156, () -> EMVKernelInterface.emv_set_trans_type((byte) -100)),
                new Case("emv_set_kernel_type as unsigned byte", 128, () -> EMVKernelInterface.emv_set_kernel_type((byte) 0x80)),
                new Case("emv_get_kernel_type", 18, EMVKernelInterface::emv_get_kernel_type),
                new Case("emv_is_need_advice", 20, EMVKernelInterface::emv_is_need_advice),
                new Case("emv_is_need_signature", 21, EMVKernelInterface::emv_is_need_signature),
                new Case("emv_set_force_online", 1, () -> EMVKernelInterface.emv_set_force_online(1)),
                new Case("emv_get_card_record", 7, () -> EMVKernelInterface.emv_get_card_record(new byte[7], 7)),
                new Case("emv_get_candidate_list", 9, () -> EMVKernelInterface.emv_get_candidate_list(new byte[9], 9)),
                new Case("emv_set_candidate_list_result", 3, () -> EMVKernelInterface.emv_set_candidate_list_result(3)),
                new Case("emv_set_id_check_result", 4, () -> EMVKernelInterface.emv_set_id_check_result(4)),
                new Case("emv_set_online_pin_entered", 5, () -> EMVKernelInterface.emv_set_online_pin_entered(5)),
                new Case("emv_set_pin_bypass_confirmed", 6, () -> EMVKernelInterface.emv_set_pin_bypass_confirmed(6)),
                new Case("emv_set_online_result with issuer data", 2000 + 100 + 4 + 1,
                        () -> EMVKernelInterface.emv_set_online_result(1, ascii("Y1"), new byte[4], 4)),
                new Case("emv_set_online_result, null issuer data", 1000 + 200 + 0 + 0,
                        () -> EMVKernelInterface.emv_set_online_result(2, ascii("00"), null, 4)),
                new Case("emv_set_online_result, length 0", 1000 + 100 + 0 + 1,
                        () -> EMVKernelInterface.emv_set_online_result(1, ascii("Y1"), new byte[4], 0)),
                new Case("emv_aidparam_clear", 31, EMVKernelInterface::emv_aidparam_clear),
                new Case("emv_aidparam_add", 6, () -> EMVKernelInterface.emv_aidparam_add(new byte[6], 6)),
                new Case("emv_capkparam_clear", 33, EMVKernelInterface::emv_capkparam_clear),
                new Case("emv_capkparam_add", 4, () -> EMVKernelInterface.emv_capkparam_add(new byte[5], 4)),
                new Case("emv_terminal_param_set reads the whole record", 3 + 4,
                        () -> EMVKernelInterface.emv_terminal_param_set(record)),
                new Case("emv_exception_file_clear", 36, EMVKernelInterface::emv_exception_file_clear),
                new Case("emv_exception_file_add", 42, () -> EMVKernelInterface.emv_exception_file_add(exception)),
                new Case("emv_revoked_cert_clear", 38, EMVKernelInterface::emv_revoked_cert_clear),
                new Case("emv_revoked_cert_add", 17, () -> EMVKernelInterface.emv_revoked_cert_add(revoked)),
                new Case("emv_set_fastest_qpboc_process", 42, () -> EMVKernelInterface.emv_set_fastest_qpboc_process(2)),
                new Case("get_card_atr", 33, () -> EMVKernelInterface.get_card_atr(new byte[40])));

        byte[] response = new byte[8];
        EMVKernelInterface.transmit_card(new byte[] {(byte) 0x80, 0x12}, 2, response, 8);
        check(response[0] == (byte) 0x80 && response[1] == 0x12 && response[2] == 0, "the answer reaches the array");
        byte[] version = new byte[8];
        EMVKernelInterface.emv_get_version_string(version, 8);
        check("FAKE".equals(new String(version, 0, 4, StandardCharsets.US_ASCII)), "the version text reaches the array");
    }

    public static void test06a_oneArrayAsCommandAndResponseKeepsTheAnswer() {
        // The stand-in answers a command of class 00 with its bytes inverted.
        byte[] apdu = {0x00, (byte) 0xA4, 0x04, 0x00};
        checkEquals(4, EMVKernelInterface.transmit_card(apdu, 4, apdu, 4), "transmit in place");
        check(apdu[0] == (byte) 0xFF && apdu[1] == 0x5B && apdu[2] == (byte) 0xFB && apdu[3] == (byte) 0xFF,
                "the answer, not the command, is in the array: " + apdu[0] + " " + apdu[1] + " " + apdu[2] + " " + apdu[3]);
        byte[] separate = new byte[4];
        byte[] command = {0x00, 0x12};
        checkEquals(2, EMVKernelInterface.transmit_card(command, 2, separate, 4), "transmit to another array");
        check(command[0] == 0x00 && command[1] == 0x12 && separate[0] == (byte) 0xFF && separate[1] == (byte) 0xED,
                "the command array unchanged, the answer in the other");
    }

    public static void test07_arraysTooShortForWhatTheKernelReadsAreRefused() {
        byte[] four = new byte[4];
        checkAll(
                new Case("terminal record of 52 bytes", -1, () -> EMVKernelInterface.emv_terminal_param_set(new byte[52])),
                new Case("null terminal record", -1, () -> EMVKernelInterface.emv_terminal_param_set(null)),
                new Case("tag data capacity", -1, () -> EMVKernelInterface.emv_get_tag_data(0x9F02, four, 5)),
                new Case("transmit response capacity", -1, () -> EMVKernelInterface.transmit_card(four, 4, four, 5)),
                new Case("short exception entry", -1, () -> EMVKernelInterface.emv_exception_file_add(new byte[19])),
                new Case("short response code", -1, () -> EMVKernelInterface.emv_set_online_result(1, new byte[1], null, 0)),
                new Case("null ATR buffer", -1, () -> EMVKernelInterface.get_card_atr(null)));
    }

    public static void test08_callbacksFromKernelThreadsReachThePrimaryClassAndDetach() throws Exception {
        EMVKernelCallbacks.received.clear();
        EMVKernelInterface.emv_kernel_initialize();
        NativeProbe.startLogCapture();
        checkEquals(0, EMVKernelInterface.emv_process_next(), "process next");
        EMVKernelCallbacks.Callback event = next("cardEventOccured");
        EMVKernelCallbacks.Callback status = next("emvProcessCallback");
        checkEquals(0, event.event, "card event 0");
        check(status.status.length == 2 && status.status[0] == 2 && status.status[1] == 1, "status {2, 1}");
        for (EMVKernelCallbacks.Callback c : new EMVKernelCallbacks.Callback[] {event, status}) {
            check(c.receiver == EMVKernelInterface.class, c.method + " reaches the primary class");
            check(c.thread != Thread.currentThread(), c.method + " runs on the kernel's thread");
            c.thread.join(5000);
            check(!c.thread.isAlive(), c.method + ": the kernel thread was detached");
        }
        for (String line : new String[] {"+cardEventOccured()", "-cardEventOccured()",
                "+emvProcessCallback()", "-emvProcessCallback()"}) {
            check(NativeProbe.logged("HAL_JNI|4", line), line + " at INFO");
        }
        check(!NativeProbe.loggedAnywhere("DetachCurrentThread"), "the detach logs nothing");
    }

    public static void test09_aProcessCallbackOnAJavaThreadNeitherAttachesNorDetaches() throws Exception {
        EMVKernelCallbacks.received.clear();
        NativeProbe.startLogCapture();
        // The stand-in reports {1, 7} from inside this call, on this Java thread.
        checkEquals(39, EMVKernelInterface.emv_reload_upcash_balance(), "reload");
        EMVKernelCallbacks.Callback status = EMVKernelCallbacks.received.poll(1, TimeUnit.SECONDS);
        check(status != null && status.method.equals("emvProcessCallback"), "the status arrived");
        check(status.status[0] == 1 && status.status[1] == 7, "status {1, 7}");
        check(status.thread == Thread.currentThread(), "on the calling Java thread");
        check(!NativeProbe.loggedAnywhere("emvProcessCallback()"), "no attach or detach lines");
        checkEquals(103, EMVKernelInterface.open_reader(3), "the thread still works as a Java thread");
    }

    public static void test10_exitUnloadsAndAllowsAnotherLoad() {
        checkEquals(0, EMVKernelInterface.exitEMVKernel(), "exit");
        checkEquals(0, EMVKernelInterface.open_reader(1), "unbound after exit");
        checkEquals(-1, EMVKernelInterface.emv_get_kernel_type(), "optional natives unbound too");
        useKernel(FAKE);
        checkEquals(0, EMVKernelInterface.loadEMVKernel(), "load again");
        checkEquals(102, EMVKernelInterface.open_reader(2), "bound again");
    }
}

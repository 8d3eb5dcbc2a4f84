package sdktest;

import static sdktest.TestRunner.check;
import static sdktest.TestRunner.checkEquals;
import static sdktest.PinpadTestSupport.calls;
import static sdktest.PinpadTestSupport.checkNotLogged;
import static sdktest.PinpadTestSupport.des;
import static sdktest.PinpadTestSupport.hex;
import static sdktest.PinpadTestSupport.toHex;

import com.brimsart.jniinterface.PINPadInterface;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * The older PIN-pad bridge over the stand-in PIN pad, reached through the bridge's fixed driver path:
 * the bridge's own result codes, forwarding of every native, keys loaded through the bridge, PIN entry
 * with its key events on the PIN pad's thread, cipher results checked against the JDK's DES, and
 * drivers that lack a function. The methods run in name order and share the PIN pad.
 */
public final class LegacyPinpadBridgeTest {
    static final int LOAD_LIBRARY = -251;
    static final int NULL_ARGUMENT = -252;
    static final int NO_SYMBOL = -253;
    static final int ALREADY_OPEN = -254;
    static final int NOT_OPENED = -255;

    // Test keys of this test only: a master key, and the working key it delivers enciphered.
    private static final byte[] MASTER = hex("0123456789ABCDEF");
    private static final byte[] WORKING = hex("FEDCBA9876543210");
    private static final byte[] PAN = "4761739001010119".getBytes(StandardCharsets.US_ASCII);
    private static final List<byte[]> events = new ArrayList<>();
    private static final List<Thread> eventThreads = new ArrayList<>();

    public static void main(String[] args) {
        System.load(System.getProperty("sdktest.lib") + "/libjni_brimsart_pinpad.so");
        NativeProbe.simReset();
        NativeProbe.startLogCapture();
        PINPadInterface.keyEventListener = keys -> {
            synchronized (events) {
                events.add(keys);
                eventThreads.add(Thread.currentThread());
            }
        };
        TestRunner.run(LegacyPinpadBridgeTest.class);
    }

    /** A failure of the driver itself (module << 16 | reason), not one of the bridge's codes. */
    static boolean driverFailure(int r) {
        return r < NOT_OPENED;
    }

    static int logCount(String message) {
        int n = 0;
        for (String r : NativeProbe.logRecords()) {
            if (r.endsWith("|" + message)) n++;
        }
        return n;
    }

    static int countCantFindOthers() {
        int n = 0;
        for (String r : NativeProbe.logRecords()) {
            if (r.contains("can't find ") && !r.endsWith("pinpad_encrypt_string_with_mode")) n++;
        }
        return n;
    }

    static List<byte[]> takeEvents() {
        synchronized (events) {
            List<byte[]> out = new ArrayList<>(events);
            for (Thread t : eventThreads) {
                check(t != Thread.currentThread(), "a key event on the caller's thread");
                try {
                    t.join(2000);
                } catch (InterruptedException e) {
                    throw new AssertionError(e);
                }
                check(!t.isAlive(), "the driver thread was detached after the event");
            }
            events.clear();
            eventThreads.clear();
            return out;
        }
    }

    public static void test01_everyNativeAnswersNotOpenedBeforeOpen() {
        byte[] b = new byte[8];
        int[] results = {
            PINPadInterface.close(), PINPadInterface.showText(0, b, 4, 0), PINPadInterface.selectKey(0, 1, 2, 0),
            PINPadInterface.setPinLength(12, 4), PINPadInterface.encrypt(b, 8, b),
            PINPadInterface.calculatePINBlock(PAN, 16, b, 1000, 0), PINPadInterface.calculateMac(b, 8, 0, b),
            PINPadInterface.updateUserKey(1, 2, b, 8), PINPadInterface.getSerialNo(b),
            PINPadInterface.updateUserKeyWithCheck(1, 2, b, 8, 0, b, 4), PINPadInterface.updateMasterKey(1, b, 8, b, 4),
            PINPadInterface.setPinblockCallback(), PINPadInterface.updateCipherMasterKey(1, b, 8, b, 4),
            PINPadInterface.updateUserKeyWithCheckE(1, 2, b, 8, 0, b, 4, 0),
            PINPadInterface.updateCipherMasterKeyE(1, b, 8, b, 4, 0), PINPadInterface.setAllowBypassPinFlag(1),
            PINPadInterface.encryptWithMode(b, b, 0, null, 0), PINPadInterface.getHwserialno(b),
            PINPadInterface.getMacForSnk(b, b, b),
        };
        for (int i = 0; i < results.length; i++) checkEquals(NOT_OPENED, results[i], "native " + i);
        checkEquals(0, NativeProbe.simRecord().length, "no driver call");
        check(NativeProbe.logged("HAL_JNI", "+ native_pinpad_close()"), "entry line");
        check(NativeProbe.logged("HAL_JNI", "- native_pinpad_close(),result=-255"), "exit line with the result");
        checkEquals(NOT_OPENED, PINPadInterface.close(), "close again: the mutex was released");
    }

    public static void test02_aDriverThatCannotBeLoadedIsLoadLibrary() {
        PathShim.driver("libno_such_driver.so");
        try {
            checkEquals(LOAD_LIBRARY, PINPadInterface.open(), "open");
            check(NativeProbe.loggedAnywhere("libno_such_driver.so"), "the loader's text is logged");
        } finally {
            PathShim.driver(null);
        }
        checkEquals(NOT_OPENED, PINPadInterface.selectKey(0, 1, 2, 0), "still closed");
    }

    public static void test03_aFailedDriverOpenReleasesTheBinding() {
        NativeProbe.simFailNext(NativeProbe.OP_PINPAD_OPEN, 1, 0);
        int r = PINPadInterface.open();
        check(driverFailure(r), "the driver's own failure: " + r);
        check(NativeProbe.logged("HAL_JNI", "pinpad_open_clean"), "the clean-up");
        check(NativeProbe.logged("HAL_JNI", "-native_pinpad_open(),result=" + r), "the exit line");
        checkEquals(NOT_OPENED, PINPadInterface.selectKey(0, 1, 2, 0), "released");
    }

    public static void test04_openBindsTheFixedPathAndASecondOpenIsAlreadyOpen() {
        checkEquals(0, PINPadInterface.open(), "open");
        check(PathShim.requested(PathShim.DRIVER), "the driver is opened at its fixed path");
        check(!NativeProbe.loggedAnywhere("can't find"), "the stand-in has every PIN-pad function");
        check(NativeProbe.loggedAnywhere("find pinpad_get_hwserialno : 0x"), "the serial-number function found");
        int opens = calls("pinpad_open");
        checkEquals(ALREADY_OPEN, PINPadInterface.open(), "open again");
        checkEquals(opens, calls("pinpad_open"), "without a driver call");
        check(NativeProbe.logged("HAL_JNI", "-native_pinpad_open(),result=-254"), "its exit line");
    }

    public static void test05_keysLoadThroughTheBridge() {
        byte[] masterCheck = toHex(Arrays.copyOf(des("ECB", MASTER, null, new byte[8]), 4)).getBytes(StandardCharsets.US_ASCII);
        byte[] wrongCheck = "00000000".getBytes(StandardCharsets.US_ASCII);
        int refused = PINPadInterface.updateMasterKey(1, MASTER, 8, wrongCheck, 8);
        check(driverFailure(refused), "a wrong check value is the driver's refusal: " + refused);
        checkEquals(0, PINPadInterface.updateMasterKey(1, MASTER, 8, masterCheck, 8), "master key");
        byte[] delivered = des("ECB", MASTER, null, WORKING);
        checkEquals(0, PINPadInterface.updateUserKey(1, 2, delivered, 8), "working key");
        byte[] workingCheck = toHex(Arrays.copyOf(des("ECB", WORKING, null, new byte[8]), 3)).getBytes(StandardCharsets.US_ASCII);
        checkEquals(0, PINPadInterface.updateUserKeyWithCheck(1, 3, delivered, 8, 0, workingCheck, 6),
                "working key with its check value");
        check(NativeProbe.recorded("pinpad_update_user_key_with_check(1, 3, <8 bytes withheld>, 8, 0, "),
                "forwarded with its arguments");
        checkEquals(0, PINPadInterface.updateUserKeyWithCheckE(1, 4, delivered, 8, 0, workingCheck, 6, 7), "the E form");
        check(NativeProbe.recorded("pinpad_update_user_key_with_check_E(1, 4, <8 bytes withheld>, 8, 0, "),
                "E form forwarded");
        check(NativeProbe.recordLine("pinpad_update_user_key_with_check_E(").contains(", 6, 7) = 0"), "with its last int");
        check(PINPadInterface.selectKey(1, 1, 2, 0) >= 0, "select the working key");
        check(NativeProbe.recorded("pinpad_select_key(1, 1, 2, 0)"), "its four ints reach the driver in order");
        checkNotLogged(MASTER, "master key");
        checkNotLogged(delivered, "working key");
    }

    public static void test06_aCipherMasterKeyReplacesTheOneItIsEncipheredUnder() {
        byte[] next = hex("1122334455667788");
        byte[] enciphered = des("ECB", MASTER, null, next);
        byte[] check = toHex(Arrays.copyOf(des("ECB", next, null, new byte[8]), 4)).getBytes(StandardCharsets.US_ASCII);
        checkEquals(0, PINPadInterface.updateMasterKey(6, MASTER, 8, check, 0), "a master key at 6, no check value");
        checkEquals(0, PINPadInterface.updateCipherMasterKeyE(6, enciphered, 8, check, 8, 9), "replaced enciphered");
        check(NativeProbe.recordLine("pinpad_update_cipher_master_key_E(6, <8 bytes withheld>, 8, ").endsWith(", 8, 9) = 0"),
                "E form forwarded with its last int");
        checkNotLogged(next, "master key");
    }

    public static void test07_arraysAndLengthsFromJavaAreChecked() {
        int before = NativeProbe.simRecord().length;
        byte[] check = "ABCD".getBytes(StandardCharsets.US_ASCII);
        byte[] b = new byte[8];
        int[] results = {
            PINPadInterface.updateMasterKey(1, null, 8, check, 4),
            PINPadInterface.updateMasterKey(1, MASTER, 8, null, 4),
            PINPadInterface.updateMasterKey(1, MASTER, 16, check, 4),
            PINPadInterface.updateMasterKey(1, MASTER, 8, check, 5),
            PINPadInterface.updateUserKey(1, 2, null, 8),
            PINPadInterface.updateUserKey(1, 2, b, 9),
            PINPadInterface.updateUserKeyWithCheck(1, 2, b, 8, 0, null, 4),
            PINPadInterface.updateCipherMasterKey(1, b, -1, check, 4),
            PINPadInterface.calculatePINBlock(PAN, 0, b, 1000, 0),
            PINPadInterface.calculatePINBlock(null, 16, b, 1000, 0),
            PINPadInterface.calculatePINBlock(PAN, 16, null, 1000, 0),
            PINPadInterface.calculatePINBlock(PAN, 17, b, 1000, 0),
            PINPadInterface.calculateMac(null, 8, 0, b),
            PINPadInterface.calculateMac(b, 8, 0, null),
            PINPadInterface.encrypt(b, 9, b),
            PINPadInterface.encrypt(b, 8, null),
            PINPadInterface.encryptWithMode(null, b, 0, null, 0),
            PINPadInterface.encryptWithMode(b, b, 1, b, 9),
            PINPadInterface.showText(1, null, 3, 0),
            PINPadInterface.showText(1, b, 9, 0),
            PINPadInterface.getSerialNo(null),
            PINPadInterface.getHwserialno(null),
            PINPadInterface.getMacForSnk(b, null, b),
        };
        for (int i = 0; i < results.length; i++) checkEquals(NULL_ARGUMENT, results[i], "call " + i);
        checkEquals(before, NativeProbe.simRecord().length, "none reached the driver");
    }

    public static void test08_pinEntryGivesTheFormat0BlockAndKeyEventsOnADriverThread() {
        checkEquals(0, PINPadInterface.setPinblockCallback(), "callback set");
        check(NativeProbe.logged("HAL_JNI", "- native_pinpad_set_pinblock_callback(),result = 0"), "its exit line");
        NativeProbe.simPinpadAnswer(NativeProbe.PIN_DIGITS, "1234");
        byte[] block = new byte[8];
        checkEquals(8, PINPadInterface.calculatePINBlock(PAN, PAN.length, block, 30000, 0), "a PIN block");
        // ISO 9564-1 format 0: PIN field 04 1234 F..F, account field 0000 and the 12 digits left of the check digit.
        byte[] pinField = hex("041234FFFFFFFFFF");
        byte[] panField = hex("0000173900101011");
        byte[] clear = new byte[8];
        for (int i = 0; i < 8; i++) clear[i] = (byte) (pinField[i] ^ panField[i]);
        checkEquals(0, Arrays.compare(des("ECB", WORKING, null, clear), block), "block under the working key");
        List<byte[]> keys = takeEvents();
        checkEquals(5, keys.size(), "four digits and Enter");
        for (int i = 0; i < 4; i++) {
            checkEquals('*', keys.get(i)[0], "digit key " + i);
            checkEquals(i + 1, keys.get(i)[1], "digit count " + i);
        }
        checkEquals(0x0D, keys.get(4)[0], "Enter");
        checkEquals(4, keys.get(4)[1], "after four digits");
        checkEquals(5, logCount("+keyevent_notifier"), "one notifier entry line a key");
        checkNotLogged(block, "PIN block");
    }

    public static void test09_enterWithoutDigitsReachesJavaAsEnterAndZero() {
        checkEquals(0, PINPadInterface.setAllowBypassPinFlag(1), "bypass allowed");
        check(NativeProbe.recorded("pinpad_set_flag_allow_bypass_pin(1) = 0"), "forwarded");
        NativeProbe.simPinpadAnswer(NativeProbe.PIN_NONE, null);
        checkEquals(0, PINPadInterface.calculatePINBlock(PAN, PAN.length, new byte[8], 30000, 0), "no PIN");
        List<byte[]> keys = takeEvents();
        checkEquals(1, keys.size(), "one key");
        checkEquals(0, Arrays.compare(new byte[] {0x0D, 0x00}, keys.get(0)), "{0x0D, 0x00}");
        NativeProbe.simPinpadAnswer(NativeProbe.PIN_CANCEL, null);
        checkEquals(-65792, PINPadInterface.calculatePINBlock(PAN, PAN.length, new byte[8], 30000, 0), "cancel passes through");
        checkEquals(0x1B, takeEvents().get(0)[0], "the Cancel key");
    }

    public static void test10_textOfLengthZeroIsANullText() {
        byte[] text = "AMOUNT 12.00".getBytes(StandardCharsets.US_ASCII);
        check(PINPadInterface.showText(1, text, 0, 0) >= 0, "length 0");
        check(NativeProbe.recorded("pinpad_show_text(1, null, 0, 0)"), "null and 0 reach the driver");
        check(PINPadInterface.showText(2, text, 6, 1) >= 0, "six characters");
        check(NativeProbe.recorded("pinpad_show_text(2, \"AMOUNT\", 6, 1)"), "only the Java length is shown");
        check(PINPadInterface.setPinLength(12, 4) >= 0, "PIN length");
        check(NativeProbe.recorded("pinpad_set_pin_length(12, 4)"), "forwarded");
    }

    public static void test11_encryptionAndMacMatchDes() {
        byte[] data = hex("00112233445566778899AABBCCDDEEFF");
        byte[] out = new byte[16];
        checkEquals(16, PINPadInterface.encrypt(data, 16, out), "ECB");
        checkEquals(0, Arrays.compare(des("ECB", WORKING, null, data), out), "ECB bytes");
        byte[] iv = hex("1122334455667788");
        byte[] cbc = new byte[16];
        checkEquals(16, PINPadInterface.encryptWithMode(data, cbc, 1, iv, 8), "CBC");
        checkEquals(0, Arrays.compare(des("CBC", WORKING, iv, data), cbc), "CBC bytes");
        // This bridge does not refuse a CBC without an IV: the driver is told null and length 0, whatever
        // length Java gave with it.
        for (int ivLength : new int[] {8, 16, -1, 0}) {
            PINPadInterface.encryptWithMode(data, cbc, 1, null, ivLength);
        }
        String nullIv = "pinpad_encrypt_string_with_mode(<16 bytes withheld>, 16, ptr, 16, 1, null, ";
        checkEquals(4, recordCount(nullIv + "0)"), "each null IV reaches the driver with length 0");
        check(NativeProbe.recordLine(nullIv + "8)") == null && NativeProbe.recordLine(nullIv + "16)") == null
                && NativeProbe.recordLine(nullIv + "-1)") == null, "never with the Java length");
        byte[] mac = new byte[8];
        checkEquals(8, PINPadInterface.calculateMac(data, 12, 3, mac), "MAC over 12 bytes");
        byte[] padded = Arrays.copyOf(data, 16);
        Arrays.fill(padded, 12, 16, (byte) 0);
        byte[] chain = des("CBC", WORKING, new byte[8], padded);
        checkEquals(0, Arrays.compare(Arrays.copyOfRange(chain, 8, 16), mac), "CBC-MAC of the zero-filled data");
        check(NativeProbe.logged("HAL_JNI", "+ native_pinpad_calculate_mac,nMACFlag = 3"), "its entry line");
        check(NativeProbe.recorded("pinpad_calculate_mac(<12 bytes withheld>, 12, 3, ptr, 8) = 8"),
                "length, flag and the output's length reach the driver");
        checkNotLogged(data, "plaintext");
        checkNotLogged(cbc, "ciphertext");
    }

    public static void test12_serialNumbersAndTheCallsTheStandInDoesNotOffer() {
        byte[] serial = new byte[32];
        check(PINPadInterface.getSerialNo(serial) > 0, "serial number");
        checkEquals(0, new String(serial, 0, 18, StandardCharsets.US_ASCII).compareTo("TVXSIM-PINPAD-0001"), "its text");
        byte[] hw = new byte[32];
        check(PINPadInterface.getHwserialno(hw) > 0, "hardware serial number");
        checkEquals(0, new String(hw, 0, 18, StandardCharsets.US_ASCII).compareTo("TVXSIM-PINPAD-0001"), "its text");
        check(NativeProbe.loggedAnywhere("+= native_pinpad_get_hwserialno 0x"), "the address line");
        check(NativeProbe.logged("HAL_JNI", "-= native_pinpad_get_hwserialno"), "after the call");
        int r = PINPadInterface.getMacForSnk(new byte[8], new byte[8], new byte[8]);
        check(driverFailure(r), "the driver's not-supported passes through: " + r);
    }

    public static void test13_closeThenOpenBindsAgain() {
        checkEquals(0, PINPadInterface.close(), "close: the driver's result");
        check(NativeProbe.logged("HAL_JNI", "- native_pinpad_close(),result=0"), "its exit line");
        checkEquals(NOT_OPENED, PINPadInterface.selectKey(1, 1, 2, 0), "closed");
        checkEquals(0, PINPadInterface.open(), "open");
        checkEquals(0, PINPadInterface.close(), "close");
    }

    public static void test14_aDriverWithoutAnOptionalFunction() {
        PathShim.driver("liblegacy_driver_without_pinpad_encrypt_string_with_mode.so");
        try {
            checkEquals(0, PINPadInterface.open(), "open succeeds");
            checkEquals(1, logCount("can't find pinpad_encrypt_string_with_mode"), "one line names it");
            checkEquals(1, logCount("can't find pinpad_encrypt_string_with_mode") + countCantFindOthers(), "and no other");
            check(!NativeProbe.loggedAnywhere("can't find pinpad_get_serial_number"), "the others are there");
            checkEquals(NO_SYMBOL, PINPadInterface.encryptWithMode(new byte[8], new byte[8], 0, null, 0), "its native");
            check(PINPadInterface.encrypt(new byte[8], 8, new byte[8]) == 8, "the rest work");
            checkEquals(0, PINPadInterface.close(), "close");
        } finally {
            PathShim.driver(null);
        }
    }

    public static void test15_aDriverWithoutARequiredFunctionIsNoSymbol() {
        PathShim.driver("liblegacy_driver_without_pinpad_calculate_mac.so");
        try {
            int opens = calls("pinpad_open");
            checkEquals(NO_SYMBOL, PINPadInterface.open(), "open");
            check(NativeProbe.logged("HAL_JNI", "can't find pinpad_calculate_mac"), "names it");
            checkEquals(opens, calls("pinpad_open"), "the driver is not opened");
            checkEquals(NOT_OPENED, PINPadInterface.selectKey(1, 1, 2, 0), "the binding is released");
        } finally {
            PathShim.driver(null);
        }
        checkEquals(0, PINPadInterface.open(), "the full driver binds again");
        checkEquals(0, PINPadInterface.close(), "close");
    }

    private static int recordCount(String prefix) {
        int n = 0;
        for (String line : NativeProbe.simRecord()) {
            if (line.startsWith(prefix)) n++;
        }
        return n;
    }
}

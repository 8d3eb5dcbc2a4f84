package sdktest;

import static sdktest.TestRunner.check;
import static sdktest.TestRunner.checkEquals;
import static sdktest.PinpadTestSupport.calls;
import static sdktest.PinpadTestSupport.checkNotLogged;
import static sdktest.PinpadTestSupport.des;
import static sdktest.PinpadTestSupport.hex;
import static sdktest.PinpadTestSupport.toHex;

import com.tolvexan.jni.PinPadInterface;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * The newer PIN-pad bridge over the stand-in PIN pad: keys loaded through the bridge, PIN entry with its
 * key events on the PIN pad's thread, cipher results checked against the JDK's DES. The methods run in
 * name order and share the PIN pad.
 */
public final class PinpadBridgeTest {
    // Test keys of this test only: a master key, and the working key it delivers enciphered.
    private static final byte[] MASTER = hex("0123456789ABCDEF");
    private static final byte[] WORKING = hex("FEDCBA9876543210");
    private static final byte[] PAN = "4761739001010119".getBytes(StandardCharsets.US_ASCII);
    private static final List<byte[]> events = new ArrayList<>();
    private static final List<Thread> eventThreads = new ArrayList<>();

    public static void main(String[] args) {
        System.load(System.getProperty("sdktest.lib") + "/libtolvexan_pinpad.so");
        NativeProbe.simReset();
        NativeProbe.startLogCapture();
        PinPadInterface.keyEventListener = keys -> {
            synchronized (events) {
                events.add(keys);
                eventThreads.add(Thread.currentThread());
            }
        };
        TestRunner.run(PinpadBridgeTest.class);
    }

    public static void test01_everyNativeRefusesWhileClosed() {
        checkEquals(-1, PinPadInterface.close(), "close");
        checkEquals(-1, PinPadInterface.setText(0, new byte[4], 4, 0), "setText");
        checkEquals(-1, PinPadInterface.setKey(0, 1, 2, 0), "setKey");
        checkEquals(-1, PinPadInterface.setPinLength(12, 4), "setPinLength");
        checkEquals(-1, PinPadInterface.encrypt(new byte[8], 8, new byte[8]), "encrypt");
        checkEquals(-1, PinPadInterface.encryptWithMode(new byte[8], new byte[8], 0, null, 0), "encryptWithMode");
        checkEquals(-1, PinPadInterface.inputPIN(PAN, 16, new byte[8], 1000, 0), "inputPIN");
        checkEquals(-1, PinPadInterface.updateUserKey(1, 2, new byte[8], 8), "updateUserKey");
        checkEquals(-1, PinPadInterface.updateMasterKey(1, new byte[8], 8, new byte[4], 4), "updateMasterKey");
        checkEquals(-1, PinPadInterface.setPinblockCallback(), "setPinblockCallback");
        checkEquals(-1, PinPadInterface.getHwserialno(new byte[32]), "getHwserialno");
        checkEquals(-1, PinPadInterface.getMacForSnk(new byte[8], new byte[8], new byte[8]), "getMacForSnk");
        checkEquals(-1, PinPadInterface.importTMK(new byte[32]), "importTMK");
        checkEquals(-1, PinPadInterface.getAuthInfo(new byte[32]), "getAuthInfo");
        checkEquals(0, NativeProbe.simRecord().length, "no driver call");
    }

    public static void test02_aFailedDriverOpenKeepsTheBindingUntilClose() {
        NativeProbe.simFailNext(NativeProbe.OP_PINPAD_OPEN, 1, 0);
        check(PinPadInterface.open() < 0, "the driver's failure");
        checkEquals(0, PinPadInterface.open(), "bound: 0 without a driver call");
        checkEquals(1, calls("pinpad_open"), "one driver open");
        PinPadInterface.close();
        checkEquals(1, calls("pinpad_close"), "close reaches the driver");
        checkEquals(-1, PinPadInterface.close(), "and releases the binding");
    }

    public static void test03_openTwiceOpensTheDriverOnce() {
        checkEquals(0, PinPadInterface.open(), "open");
        checkEquals(0, PinPadInterface.open(), "open again");
        checkEquals(2, calls("pinpad_open"), "one more driver open");
        check(NativeProbe.logged("HAL", "native_pinpad_open() is called"), "the bridge's log is captured");
        check(!NativeProbe.loggedAnywhere("can't find"), "the stand-in has every PIN-pad function");
    }

    public static void test04_keysLoadThroughTheBridge() {
        byte[] check = toHex(Arrays.copyOf(des("ECB", MASTER, null, new byte[8]), 4)).getBytes(StandardCharsets.US_ASCII);
        byte[] wrongCheck = "00000000".getBytes(StandardCharsets.US_ASCII);
        check(PinPadInterface.updateMasterKey(1, MASTER, 8, wrongCheck, 8) < 0, "a wrong check value is refused");
        checkEquals(0, PinPadInterface.updateMasterKey(1, MASTER, 8, check, 8), "master key");
        byte[] delivered = des("ECB", MASTER, null, WORKING);
        checkEquals(0, PinPadInterface.updateUserKey(1, 2, delivered, 8), "working key");
        check(PinPadInterface.setKey(1, 1, 2, 0) >= 0, "select it");
        checkNotLogged(MASTER, "master key");
        checkNotLogged(delivered, "working key");
    }

    public static void test05_keyLengthsFromJavaAreCheckedAgainstTheArrays() {
        int before = NativeProbe.simRecord().length;
        byte[] check = "ABCD".getBytes(StandardCharsets.US_ASCII);
        checkEquals(-1, PinPadInterface.updateMasterKey(1, MASTER, 16, check, 4), "key length past the array");
        checkEquals(-1, PinPadInterface.updateMasterKey(1, MASTER, 8, check, 5), "check length past the array");
        checkEquals(-1, PinPadInterface.updateMasterKey(1, MASTER, -1, check, 4), "negative key length");
        checkEquals(-1, PinPadInterface.updateMasterKey(1, null, 8, check, 4), "null key");
        checkEquals(-1, PinPadInterface.updateMasterKey(1, MASTER, 8, null, 0), "null check value");
        checkEquals(-1, PinPadInterface.updateUserKey(1, 2, new byte[8], 9), "user key past the array");
        checkEquals(-1, PinPadInterface.updateUserKey(1, 2, null, 8), "null user key");
        checkEquals(before, NativeProbe.simRecord().length, "none reached the driver");
    }

    public static void test06_pinEntryGivesTheFormat0BlockAndKeyEventsOnADriverThread() {
        checkEquals(0, PinPadInterface.setPinblockCallback(), "callback set");
        NativeProbe.simPinpadAnswer(NativeProbe.PIN_DIGITS, "1234");
        byte[] block = new byte[8];
        checkEquals(8, PinPadInterface.inputPIN(PAN, PAN.length, block, 30000, 0), "a PIN block");
        // ISO 9564-1 format 0: PIN field 04 1234 F..F, account field 0000 and the 12 digits left of the check digit.
        byte[] pinField = hex("041234FFFFFFFFFF");
        byte[] panField = hex("0000173900101011");
        byte[] clear = new byte[8];
        for (int i = 0; i < 8; i++) clear[i] = (byte) (pinField[i] ^ panField[i]);
        checkEquals(0, Arrays.compare(des("ECB", WORKING, null, clear), block) == 0 ? 0 : 1, "block under the working key");
        synchronized (events) {
            checkEquals(5, events.size(), "four digits and Enter");
            for (int i = 0; i < 4; i++) {
                checkEquals('*', events.get(i)[0], "digit key " + i);
                checkEquals(i + 1, events.get(i)[1], "digit count " + i);
            }
            checkEquals(0x0D, events.get(4)[0], "Enter");
            checkEquals(4, events.get(4)[1], "Enter after four digits");
            for (Thread t : eventThreads) {
                check(t != Thread.currentThread(), "not the caller's thread");
                try {
                    t.join(2000);
                } catch (InterruptedException e) {
                    throw new AssertionError(e);
                }
                check(!t.isAlive(), "the driver thread was detached after the event");
            }
            events.clear();
            eventThreads.clear();
        }
        checkNotLogged(block, "PIN block");
    }

    public static void test07_cancelAndTimeOutPassThrough() {
        NativeProbe.simPinpadAnswer(NativeProbe.PIN_CANCEL, null);
        checkEquals(-65792, PinPadInterface.inputPIN(PAN, PAN.length, new byte[8], 30000, 0), "cancelled");
        NativeProbe.simPinpadAnswer(NativeProbe.PIN_TIMEOUT, null);
        checkEquals(-65646, PinPadInterface.inputPIN(PAN, PAN.length, new byte[8], 1000, 0), "timed out");
        synchronized (events) {
            checkEquals(1, events.size(), "one Cancel key");
            checkEquals(0x1B, events.get(0)[0], "Cancel");
            events.clear();
            eventThreads.clear();
        }
    }

    public static void test08_pinEntryArgumentsAreChecked() {
        int before = NativeProbe.simRecord().length;
        checkEquals(-1, PinPadInterface.inputPIN(PAN, PAN.length + 1, new byte[8], 1000, 0), "PAN length past the array");
        checkEquals(-1, PinPadInterface.inputPIN(null, 0, new byte[8], 1000, 0), "null PAN");
        checkEquals(-1, PinPadInterface.inputPIN(PAN, PAN.length, null, 1000, 0), "null block array");
        checkEquals(before, NativeProbe.simRecord().length, "none reached the driver");
        check(PinPadInterface.inputPIN(PAN, PAN.length, new byte[4], 1000, 0) < 0, "the driver refuses a 4-byte block array");
    }

    public static void test09_textWithoutAnArrayIsANullTextOfLengthZero() {
        check(PinPadInterface.setText(1, null, 7, 0) >= 0, "null text");
        check(NativeProbe.recorded("pinpad_show_text(1, null, 0, 0)"), "null and 0 reach the driver");
        byte[] text = "AMOUNT 12.00".getBytes(StandardCharsets.US_ASCII);
        check(PinPadInterface.setText(2, text, 6, 0) >= 0, "six characters");
        check(NativeProbe.recorded("pinpad_show_text(2, \"AMOUNT\", 6, 0)"), "only the Java length is shown");
        checkEquals(-1, PinPadInterface.setText(2, text, text.length + 1, 0), "length past the array");
    }

    public static void test10_encryptionMatchesDesAndChecksItsLengths() {
        byte[] data = hex("00112233445566778899AABBCCDDEEFF");
        byte[] out = new byte[16];
        checkEquals(16, PinPadInterface.encrypt(data, 16, out), "ECB");
        checkEquals(0, Arrays.compare(des("ECB", WORKING, null, data), out), "ECB bytes");
        checkEquals(-1, PinPadInterface.encrypt(data, 17, out), "input length past the array");
        checkEquals(-1, PinPadInterface.encrypt(null, 0, out), "null input");
        checkEquals(-1, PinPadInterface.encrypt(data, 16, null), "null output");

        byte[] iv = hex("1122334455667788");
        byte[] cbc = new byte[16];
        checkEquals(16, PinPadInterface.encryptWithMode(data, cbc, 1, iv, 8), "CBC");
        checkEquals(0, Arrays.compare(des("CBC", WORKING, iv, data), cbc), "CBC bytes");
        int before = NativeProbe.simRecord().length;
        checkEquals(-1, PinPadInterface.encryptWithMode(data, cbc, 1, null, 8), "CBC without an IV");
        checkEquals(-1, PinPadInterface.encryptWithMode(data, cbc, 1, iv, 9), "IV length past the array");
        checkEquals(-1, PinPadInterface.encryptWithMode(null, cbc, 0, null, 0), "null input");
        checkEquals(before, NativeProbe.simRecord().length, "none reached the driver");
        byte[] ecb = new byte[16];
        checkEquals(16, PinPadInterface.encryptWithMode(data, ecb, 0, null, 5), "ECB without an IV");
        check(NativeProbe.recorded("pinpad_encrypt_string_with_mode(<16 bytes withheld>, 16, ptr, 16, 0, null, 0) = 16"),
                "a null IV of length 0");
        checkNotLogged(data, "plaintext");
        checkNotLogged(cbc, "ciphertext");
    }

    public static void test11_serialNumberAndTheCallsTheStandInDoesNotOffer() {
        byte[] serial = new byte[32];
        int n = PinPadInterface.getHwserialno(serial);
        check(n > 0, "serial number");
        checkEquals(0, new String(serial, 0, 18, StandardCharsets.US_ASCII).compareTo("TVXSIM-PINPAD-0001"), "its text");
        checkEquals(-1, PinPadInterface.getHwserialno(null), "null buffer");
        check(PinPadInterface.getMacForSnk(new byte[8], new byte[8], new byte[8]) < -1, "driver's not-supported");
        checkEquals(-1, PinPadInterface.getMacForSnk(new byte[8], null, new byte[8]), "null array");
        check(PinPadInterface.importTMK(new byte[32]) < -1, "import: driver's not-supported");
        checkEquals(-1, PinPadInterface.importTMK(null), "import: null");
        check(PinPadInterface.getAuthInfo(new byte[32]) < -1, "auth info: driver's not-supported");
        checkEquals(-1, PinPadInterface.getAuthInfo(null), "auth info: null");
    }

    public static void test12_closeThenOpenBindsAgain() {
        int opens = calls("pinpad_open");
        check(PinPadInterface.close() >= 0, "close");
        checkEquals(-1, PinPadInterface.setKey(1, 1, 2, 0), "closed");
        checkEquals(0, PinPadInterface.open(), "open");
        checkEquals(opens + 1, calls("pinpad_open"), "the driver is opened again");
        check(PinPadInterface.close() >= 0, "close");
    }
}

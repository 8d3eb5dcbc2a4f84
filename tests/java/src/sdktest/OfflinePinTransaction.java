package sdktest;

import static sdktest.TestRunner.check;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import javax.crypto.Cipher;
import javax.crypto.spec.SecretKeySpec;

/**
 * An offline-PIN contact transaction driven from Java through a kernel bridge with the real kernel,
 * the stand-in PIN pad and a virtual card whose CVM list asks for offline PIN: the PIN pad's key set
 * is given from Java (terminal setting DF7F), the kernel stops at the PIN prompt, the stand-in PIN
 * pad answers with the card's PIN and the card receives VERIFY. The key set is made here with the
 * JDK's DES, independent of the code under test.
 */
final class OfflinePinTransaction {
    static final String PIN = "1234";  // the card's PIN (platform/card/profiles/contact-offline-pin.json)
    static final int TAG_KEY_SET = 0xDF7F;
    private static final int CONTINUE = 1;
    private static final int COMPLETE = 2;
    private static final int OFFLINE_PIN = 5;
    private static final int ONLINE_PIN = 6;
    private static final int ONLINE = 8;

    // Test values only: the master key (two-key triple DES) and the single-DES key it delivers.
    static final byte[] MASTER = PinpadTestSupport.hex("0123456789ABCDEFFEDCBA9876543210");
    static final byte[] PIN_KEY = PinpadTestSupport.hex("A1B2C3D4E5F60718");

    /** The kernel natives the transaction uses, of one bridge generation. */
    interface Kernel {
        int openReader(int reader);
        void transInitialize();
        int setKernelType(byte type);
        int setTransType(byte type);
        int setAmount(byte[] text);
        int setTag(int tag, byte[] data, int length);
        int getTag(int tag, byte[] buffer, int capacity);
        int isTagPresent(int tag);
        int processNext();
        int onlinePinEntered(int value);
        int onlineResult(int result, byte[] code);
        /** The next status record {status, info} within 5 s, passing over card events. */
        byte[] nextStatus() throws InterruptedException;
        /** Waits up to 5 s for the card-inserted event (0), passing over the rest. */
        void awaitInsertion() throws InterruptedException;
    }

    /** What the transaction showed. */
    static final class Outcome {
        int prompts;
        byte[] finalStatus;
        final List<String> steps = new ArrayList<>();
    }

    private OfflinePinTransaction() {}

    static byte[] des3(byte[] key16, byte[] data) {
        try {
            byte[] key24 = new byte[24];
            System.arraycopy(key16, 0, key24, 0, 16);
            System.arraycopy(key16, 0, key24, 16, 8);
            Cipher c = Cipher.getInstance("DESede/ECB/NoPadding");
            c.init(Cipher.ENCRYPT_MODE, new SecretKeySpec(key24, "DESede"));
            return c.doFinal(data);
        } catch (Exception e) {
            throw new AssertionError(e);
        }
    }

    /** Master key 16, the PIN key doubled and enciphered under it 16, the check value's text 16, the PIN key 8. */
    static byte[] keySet() {
        byte[] doubled = new byte[16];
        System.arraycopy(PIN_KEY, 0, doubled, 0, 8);
        System.arraycopy(PIN_KEY, 0, doubled, 8, 8);
        byte[] user = des3(MASTER, doubled);
        byte[] check = PinpadTestSupport.toHex(des3(MASTER, new byte[8])).getBytes(StandardCharsets.US_ASCII);
        byte[] set = new byte[56];
        System.arraycopy(MASTER, 0, set, 0, 16);
        System.arraycopy(user, 0, set, 16, 16);
        System.arraycopy(check, 0, set, 32, 16);
        System.arraycopy(PIN_KEY, 0, set, 48, 8);
        return set;
    }

    /** The secrets no log record may hold: each key, the check value, the PIN blocks of the entry. */
    static void checkNothingSecretLogged() {
        byte[] set = keySet();
        PinpadTestSupport.checkNotLogged(MASTER, "master key");
        PinpadTestSupport.checkNotLogged(java.util.Arrays.copyOfRange(set, 16, 32), "user key");
        PinpadTestSupport.checkNotLogged(PIN_KEY, "PIN-block key");
        PinpadTestSupport.checkNotLogged(set, "the key set");
        String checkValue = new String(set, 32, 16, StandardCharsets.US_ASCII);
        // The card's plaintext block and the PIN pad's ISO 9564 format 0 block (all-zero account field).
        byte[] plain = PinpadTestSupport.hex("24" + PIN + "FFFFFFFFFF");
        byte[] pinpad = PinpadTestSupport.des("ECB", PIN_KEY, null, PinpadTestSupport.hex("04" + PIN + "FFFFFFFFFF"));
        PinpadTestSupport.checkNotLogged(plain, "plaintext PIN block");
        PinpadTestSupport.checkNotLogged(pinpad, "PIN pad block");
        for (String r : NativeProbe.logRecords()) {
            check(!r.toUpperCase().contains(checkValue), "check value logged: " + r);
        }
    }

    /** The card inserted, the purchase run pass by pass to its end, answering each pause. */
    static Outcome run(Kernel kernel, String profile) throws InterruptedException {
        check(kernel.openReader(1) >= 0, "open the contact reader");
        check(NativeProbe.simContactInsert(0, profile) == 0, "insert the card");
        kernel.awaitInsertion();
        kernel.transInitialize();
        check(kernel.setKernelType((byte) 1) == 0, "contact");
        check(kernel.setTransType((byte) 0) == 0, "purchase");
        check(kernel.setAmount("100".getBytes(StandardCharsets.US_ASCII)) == 0, "amount");
        check(kernel.setTag(0x9A, PinpadTestSupport.hex("261227"), 3) == 3, "date");
        check(kernel.setTag(0x9F21, PinpadTestSupport.hex("120000"), 3) == 3, "time");
        Outcome outcome = new Outcome();
        for (int pass = 0; pass < 24; pass++) {
            check(kernel.processNext() == 0, "pass " + pass + " posted");
            byte[] status = kernel.nextStatus();
            outcome.finalStatus = status;
            outcome.steps.add(status[0] + "/" + status[1]);
            if (status[0] != CONTINUE) break;
            if (status[1] == OFFLINE_PIN) {
                outcome.prompts++;
                // The key set never became a data object, even while the kernel uses it.
                check(kernel.isTagPresent(TAG_KEY_SET) < 0, "DF7F is not in the tag store at the prompt");
                check(NativeProbe.simPinpadAnswer(NativeProbe.PIN_DIGITS, PIN) == 0, "the PIN pad's answer");
            } else if (status[1] == ONLINE_PIN) {
                kernel.onlinePinEntered(1);
            } else if (status[1] == ONLINE) {
                kernel.onlineResult(1, "00".getBytes(StandardCharsets.US_ASCII));
            }
        }
        check(outcome.finalStatus != null && outcome.finalStatus[0] == COMPLETE,
                "the transaction completed: " + outcome.steps);
        return outcome;
    }

    static String tag(Kernel kernel, int tag) {
        byte[] value = new byte[64];
        int n = kernel.getTag(tag, value, value.length);
        StringBuilder sb = new StringBuilder();
        for (int i = 0; i < n; i++) sb.append(String.format("%02X", value[i]));
        return sb.toString();
    }

    /** The prompt came once, the PIN pad was asked for the block and the card verified the PIN. */
    static void checkPinVerified(Kernel kernel, Outcome outcome) {
        check(outcome.prompts == 1, "one offline PIN prompt: " + outcome.steps);
        check(NativeProbe.recorded("pinpad_calculate_pin_block("), "the PIN pad was asked for the PIN");
        check(NativeProbe.loggedAnywhere("0020008008"), "a plaintext VERIFY went to the card");
        String cvm = tag(kernel, 0x9F34);
        check(cvm.length() == 6 && cvm.startsWith("41") && cvm.endsWith("02"),
                "CVM results: plaintext offline PIN, successful: " + cvm);
        String tvr = tag(kernel, 0x95);
        check(tvr.length() == 10 && (Integer.parseInt(tvr.substring(4, 6), 16) & 0xB8) == 0,
                "no PIN failure in the TVR: " + tvr);
        check(kernel.isTagPresent(TAG_KEY_SET) < 0, "DF7F is not in the tag store");
        check(kernel.getTag(TAG_KEY_SET, new byte[64], 64) < 0, "and reads back as absent");
    }
}

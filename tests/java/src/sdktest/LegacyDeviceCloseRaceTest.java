package sdktest;

import static sdktest.TestRunner.check;
import static sdktest.TestRunner.checkEquals;

import com.brimsart.jniinterface.MSRInterface;
import com.brimsart.jniinterface.PINPadInterface;
import com.brimsart.jniinterface.RFCardInterface;
import com.brimsart.jniinterface.SmartCardInterface;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * The older device bridges closed again and again while the stand-in driver calls their static Java
 * callbacks on its own threads (CloseRace): contact card events, contactless reader events, swipes;
 * and the PIN pad closed after each entry's key events. Close drops the callback class only when no
 * callback holds it.
 */
public final class LegacyDeviceCloseRaceTest {
    private static final String LIB = System.getProperty("sdktest.lib");
    private static final String PROFILES = System.getProperty("sdktest.profiles");

    public static void main(String[] args) {
        for (String bridge : new String[] {"smartcard", "rfcard", "msr", "pinpad"}) {
            System.load(LIB + "/libjni_brimsart_" + bridge + ".so");
        }
        NativeProbe.simReset();
        LegacyCardDriverLibrary.use(LegacyCardDriverLibrary.STAND_IN);
        TestRunner.run(LegacyDeviceCloseRaceTest.class);
    }

    public static void test01_contactReaderClosedWhileItsCallbackRuns() throws Exception {
        String profile = PROFILES + "/minimal-contact.json";
        boolean[] inserted = {false};
        CloseRace.run("older contact", new CloseRace.Round() {
            public int open() { return SmartCardInterface.open(0); }
            public int close(int handle) { return SmartCardInterface.close(handle); }
        }, () -> {
            inserted[0] = !inserted[0];
            return inserted[0] ? NativeProbe.simContactInsert(0, profile) : NativeProbe.simContactRemove(0);
        });
        NativeProbe.simContactRemove(0);
        SmartCardInterface.EVENTS.clear();
    }

    public static void test02_contactlessReaderClosedWhileItsCallbackRuns() throws Exception {
        byte[] collision = {0x08};
        CloseRace.run("older contactless", new CloseRace.Round() {
            public int open() { return RFCardInterface.open(); }
            public int close(int opened) { return RFCardInterface.close(); }
        }, () -> NativeProbe.simContactlessRawEvent(0, collision));
        RFCardInterface.EVENTS.clear();
    }

    public static void test03_msrClosedWhileItsSwipeCallbackRuns() throws Exception {
        AtomicInteger swipes = new AtomicInteger();
        MSRInterface.swipeListener = value -> swipes.incrementAndGet();
        String[] tracks = {null, "4761739001010119=25121011000000000000", null};
        int[] errors = {0, 0, 0};
        int[] rounds = {0};
        CloseRace.run("older magnetic stripe", new CloseRace.Round() {
            public int open() { return MSRInterface.open(); }
            public int close(int opened) {
                // Every tenth round stays open until a swipe has reached Java (at most a second), so
                // that callbacks run on however loaded a machine; the others close at once.
                if (rounds[0]++ % 10 == 0) {
                    int before = swipes.get();
                    long deadline = System.nanoTime() + 1_000_000_000L;
                    while (swipes.get() == before && System.nanoTime() < deadline) Thread.onSpinWait();
                }
                return MSRInterface.close();
            }
        }, () -> NativeProbe.simMsrSwipe(tracks, errors));
        System.out.println("older magnetic stripe: " + swipes.get() + " callBack calls");
        check(swipes.get() > 0, "swipes reached Java during the rounds");
    }

    public static void test04_pinpadClosedRightAfterEachPinEntry() throws Exception {
        AtomicInteger keys = new AtomicInteger();
        PINPadInterface.keyEventListener = k -> keys.incrementAndGet();
        check(PINPadInterface.open() >= 0, "open");
        byte[] master = PinpadTestSupport.hex("0123456789ABCDEF");
        byte[] working = PinpadTestSupport.hex("FEDCBA9876543210");
        byte[] check = PinpadTestSupport.toHex(Arrays.copyOf(PinpadTestSupport.des("ECB", master, null,
                new byte[8]), 4)).getBytes(StandardCharsets.US_ASCII);
        checkEquals(0, PINPadInterface.updateMasterKey(1, master, 8, check, 8), "master key");
        checkEquals(0, PINPadInterface.updateUserKey(1, 2, PinpadTestSupport.des("ECB", master, null, working), 8),
                "working key");
        check(PINPadInterface.close() >= 0, "close");
        byte[] pan = "4761739001010119".getBytes(StandardCharsets.US_ASCII);
        int blocks = 0;
        for (int i = 0; i < CloseRace.ROUNDS; i++) {
            check(PINPadInterface.open() >= 0, "open in round " + i);
            PINPadInterface.selectKey(1, 1, 2, 0);
            PINPadInterface.setPinblockCallback();
            NativeProbe.simPinpadAnswer(NativeProbe.PIN_DIGITS, "1234");
            if (PINPadInterface.calculatePINBlock(pan, pan.length, new byte[8], 30000, 0) == 8) blocks++;
            check(PINPadInterface.close() >= 0, "close in round " + i);
        }
        System.out.println("older PIN pad: " + CloseRace.ROUNDS + " rounds, " + blocks + " PIN blocks, " + keys.get()
                + " key events");
        checkEquals(CloseRace.ROUNDS, blocks, "a block each round");
        checkEquals(5L * CloseRace.ROUNDS, keys.get(), "four digits and Enter each round");
    }
}

package sdktest;

import static sdktest.TestRunner.check;
import static sdktest.TestRunner.checkEquals;

import com.tolvexan.jni.ContactICCardReaderInterface;
import com.tolvexan.jni.ContactlessICCardReaderInterface;
import com.tolvexan.jni.MsrInterface;
import com.tolvexan.jni.PinPadInterface;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

/**
 * The newer device bridges closed again and again while the stand-in driver calls them back on its
 * own threads (CloseRace): card events into the contact and contactless queues, swipes posting a
 * waiting poll; and the PIN pad closed after each entry's key events.
 */
public final class DeviceCloseRaceTest {
    private static final String LIB = System.getProperty("sdktest.lib");
    private static final String PROFILES = System.getProperty("sdktest.profiles");

    public static void main(String[] args) {
        for (String bridge : new String[] {"tolvexan_contact_ic_card", "tolvexan_contactless_ic_card",
                "tolvexan_magnetic_stripe_reader", "tolvexan_pinpad"}) {
            System.load(LIB + "/lib" + bridge + ".so");
        }
        NativeProbe.simReset();
        TestRunner.run(DeviceCloseRaceTest.class);
    }

    public static void test01_contactReaderClosedWhileCardEventsArrive() throws Exception {
        check(ContactICCardReaderInterface.init() == 0, "init");
        String profile = PROFILES + "/minimal-contact.json";
        boolean[] inserted = {false};
        CloseRace.run("contact", new CloseRace.Round() {
            public int open() { return ContactICCardReaderInterface.open(0); }
            public int close(int handle) { return ContactICCardReaderInterface.close(handle); }
        }, () -> {
            inserted[0] = !inserted[0];
            return inserted[0] ? NativeProbe.simContactInsert(0, profile) : NativeProbe.simContactRemove(0);
        });
        NativeProbe.simContactRemove(0);
        check(ContactICCardReaderInterface.terminate() == 0, "terminate");
    }

    public static void test02_contactlessReaderClosedWhileReaderEventsArrive() throws Exception {
        check(ContactlessICCardReaderInterface.init() == 0, "init");
        byte[] collision = {0x08};
        CloseRace.run("contactless", new CloseRace.Round() {
            public int open() { return ContactlessICCardReaderInterface.open(); }
            public int close(int handle) { return ContactlessICCardReaderInterface.close(); }
        }, () -> NativeProbe.simContactlessRawEvent(0, collision));
    }

    public static void test03_msrClosedWhileSwipesPostAWaitingPoll() throws Exception {
        String[] tracks = {null, "4761739001010119=25121011000000000000", null};
        int[] errors = {0, 0, 0};
        List<Thread> pollers = new ArrayList<>();
        CloseRace.run("magnetic stripe", new CloseRace.Round() {
            public int open() {
                int r = MsrInterface.open();
                Thread poller = new Thread(() -> MsrInterface.poll(-1));
                poller.start();
                pollers.add(poller);
                return r;
            }
            public int close(int opened) { return MsrInterface.close(); }
        }, () -> NativeProbe.simMsrSwipe(tracks, errors));
        for (Thread poller : pollers) {
            poller.join(10_000);
            check(!poller.isAlive(), "every poll ended with its close");
        }
    }

    /**
     * The PIN pad reports every key of an entry before the entry returns (as a real one does), so a
     * caller that serialises its calls cannot close during key events: each round closes right after
     * an entry whose key events ran on the driver's thread, and opens again.
     */
    public static void test04_pinpadClosedRightAfterEachPinEntry() throws Exception {
        java.util.concurrent.atomic.AtomicInteger keys = new java.util.concurrent.atomic.AtomicInteger();
        PinPadInterface.keyEventListener = k -> keys.incrementAndGet();
        check(PinPadInterface.open() >= 0, "open");
        byte[] master = PinpadTestSupport.hex("0123456789ABCDEF");
        byte[] working = PinpadTestSupport.hex("FEDCBA9876543210");
        byte[] check = PinpadTestSupport.toHex(java.util.Arrays.copyOf(PinpadTestSupport.des("ECB", master, null,
                new byte[8]), 4)).getBytes(StandardCharsets.US_ASCII);
        check(PinPadInterface.updateMasterKey(1, master, 8, check, 8) == 0, "master key");
        check(PinPadInterface.updateUserKey(1, 2, PinpadTestSupport.des("ECB", master, null, working), 8) == 0,
                "working key");
        byte[] pan = "4761739001010119".getBytes(StandardCharsets.US_ASCII);
        int blocks = 0;
        for (int i = 0; i < CloseRace.ROUNDS; i++) {
            check(PinPadInterface.open() >= 0, "open in round " + i);
            PinPadInterface.setKey(1, 1, 2, 0);
            PinPadInterface.setPinblockCallback();
            NativeProbe.simPinpadAnswer(NativeProbe.PIN_DIGITS, "1234");
            if (PinPadInterface.inputPIN(pan, pan.length, new byte[8], 30000, 0) == 8) blocks++;
            check(PinPadInterface.close() >= 0, "close in round " + i);
        }
        System.out.println("PIN pad: " + CloseRace.ROUNDS + " rounds, " + blocks + " PIN blocks, " + keys.get()
                + " key events");
        checkEquals(CloseRace.ROUNDS, blocks, "a block each round");
        checkEquals(5L * CloseRace.ROUNDS, keys.get(), "four digits and Enter each round");
    }
}

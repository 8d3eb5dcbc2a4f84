package sdktest;

import static sdktest.TestRunner.check;
import static sdktest.TestRunner.checkEquals;

import com.tolvexan.jni.MsrInterface;
import java.nio.charset.StandardCharsets;
import java.time.Duration;
import java.util.Arrays;
import java.util.concurrent.atomic.AtomicInteger;
import jdk.jfr.consumer.RecordingStream;

/**
 * The newer magnetic-stripe bridge over the stand-in reader: a poll released by a swipe, by a cancel
 * from another thread and by its time-out, and the tracks read after a swipe. The methods run in name
 * order and share the reader.
 */
public final class MsrBridgeTest {
    private static final String TRACK1 = "B4761739001010119^CARDHOLDER/TEST^25121011000000000000";
    private static final String TRACK2 = "4761739001010119=25121011000000000000";
    private static final int[] NO_ERRORS = {0, 0, 0};
    private static final int SIGUSR1 = 10;
    private static final int SIGUSR2 = 12;
    /** The JVM's own actions for the user signals, before any poll. */
    private static long usr1Before;
    private static long usr2Before;

    public static void main(String[] args) {
        System.load(System.getProperty("sdktest.lib") + "/libtolvexan_magnetic_stripe_reader.so");
        NativeProbe.simReset();
        usr1Before = NativeProbe.signalAction(SIGUSR1);
        usr2Before = NativeProbe.signalAction(SIGUSR2);
        TestRunner.run(MsrBridgeTest.class);
    }

    /** Runs poll(timeoutMs) on a thread of its own. */
    static final class Poller extends Thread {
        final int timeoutMs;
        final AtomicInteger result = new AtomicInteger(Integer.MIN_VALUE);

        Poller(int timeoutMs) {
            this.timeoutMs = timeoutMs;
            start();
        }

        @Override
        public void run() {
            result.set(MsrInterface.poll(timeoutMs));
        }

        int finish(long millis) {
            try {
                join(millis);
            } catch (InterruptedException e) {
                throw new AssertionError(e);
            }
            check(!isAlive(), "the poll returned");
            return result.get();
        }
    }

    /** Waits until the poller's notifier is registered, so that it is blocked in the wait. */
    static void awaitRegistered(int registrations) {
        for (int i = 0; i < 200; i++) {
            int n = 0;
            for (String line : NativeProbe.simRecord()) {
                if (line.startsWith("msr_register_notifier(fn, ptr) = 0")) n++;
            }
            if (n >= registrations) break;
            sleep(10);
        }
        sleep(100);
    }

    static void sleep(long millis) {
        try {
            Thread.sleep(millis);
        } catch (InterruptedException e) {
            throw new AssertionError(e);
        }
    }

    static int registrations() {
        int n = 0;
        for (String line : NativeProbe.simRecord()) {
            if (line.startsWith("msr_register_notifier(fn, ptr) = 0")) n++;
        }
        return n;
    }

    public static void test01_everyNativeRefusesWhileClosed() {
        checkEquals(-1, MsrInterface.poll(0), "poll");
        checkEquals(0, MsrInterface.cancelPoll(), "cancel without a poll");
        checkEquals(-1, MsrInterface.getTrackError(0), "getTrackError");
        checkEquals(-1, MsrInterface.getTrackDataLength(0), "getTrackDataLength");
        checkEquals(-1, MsrInterface.getTrackData(0, new byte[80], 80), "getTrackData");
        checkEquals(-1, MsrInterface.close(), "close");
        checkEquals(0, NativeProbe.simRecord().length, "no driver call");
    }

    public static void test02_aFailedDriverOpenIsReturnedAndClosedByClose() {
        NativeProbe.simFailNext(NativeProbe.OP_MSR_OPEN, 1, 0);
        check(MsrInterface.open() < 0, "the driver's failure");
        checkEquals(0, MsrInterface.close(), "close unloads the driver");
        checkEquals(0, MsrInterface.open(), "open");
    }

    public static void test03_pollWithoutASwipe() {
        checkEquals(-1, MsrInterface.poll(0), "poll(0) with nothing posted");
        checkEquals(0, NativeProbe.simMsrSwipe(new String[] {TRACK1, TRACK2, null}, NO_ERRORS),
                "a swipe outside a poll tells no notifier");
        checkEquals(-1, MsrInterface.poll(0), "and posts nothing");
        checkEquals(-1, MsrInterface.poll(1), "poll(1) times out");
        check(NativeProbe.recorded("msr_unregister_notifier() = 0"), "the notifier is unregistered");
    }

    public static void test04_aSwipeReleasesTheBlockedPoll() {
        int before = registrations();
        Poller poller = new Poller(-1);
        awaitRegistered(before + 1);
        check(poller.isAlive(), "blocked until the swipe");
        checkEquals(1, NativeProbe.simMsrSwipe(new String[] {TRACK1, TRACK2, null}, NO_ERRORS), "the notifier is told");
        checkEquals(0, poller.finish(5000), "a swipe");
    }

    public static void test05_tracksAfterTheSwipe() {
        checkEquals(0, MsrInterface.getTrackError(0), "track 1 read");
        checkEquals(0, MsrInterface.getTrackError(1), "track 2 read");
        checkEquals(1, MsrInterface.getTrackError(2), "track 3 has no data");
        checkEquals(TRACK1.length(), MsrInterface.getTrackDataLength(0), "track 1 length");
        checkEquals(TRACK2.length(), MsrInterface.getTrackDataLength(1), "track 2 length");
        byte[] buffer = new byte[80];
        Arrays.fill(buffer, (byte) 0x55);
        checkEquals(TRACK2.length(), MsrInterface.getTrackData(1, buffer, buffer.length), "track 2 bytes");
        checkEquals(0, new String(buffer, 0, TRACK2.length(), StandardCharsets.US_ASCII).compareTo(TRACK2), "track 2 text");
        checkEquals(0, buffer[TRACK2.length()], "a 0 byte after the data");
        checkEquals(0x55, buffer[TRACK2.length() + 1], "nothing after it");
        byte[] empty = new byte[8];
        Arrays.fill(empty, (byte) 0x55);
        check(MsrInterface.getTrackData(2, empty, 8) <= 0, "no data on track 3");
        checkEquals(0x55, empty[0], "nothing written for no data");
    }

    public static void test06_theTerminatingZeroNeedsRoom() {
        String data79 = "B" + "1".repeat(78);
        swipeDuringPoll(new String[] {data79, data79.substring(0, 78), null});
        byte[] exact = new byte[79];
        checkEquals(79, MsrInterface.getTrackData(0, exact, 79), "79 bytes into 79");
        checkEquals('1', exact[78], "the last byte is data");
        byte[] room = new byte[79];
        Arrays.fill(room, (byte) 0x55);
        checkEquals(78, MsrInterface.getTrackData(1, room, 79), "78 bytes");
        checkEquals(0, room[78], "0 byte at index 78");
        byte[] cut = new byte[79];
        Arrays.fill(cut, (byte) 0x55);
        checkEquals(10, MsrInterface.getTrackData(0, cut, 10), "capacity 10");
        checkEquals(0, cut[10], "0 byte after the ten");
        checkEquals(0x55, cut[11], "nothing past it");
    }

    public static void test07_capacityFromJavaIsCheckedAgainstTheArray() {
        int before = NativeProbe.simRecord().length;
        checkEquals(-1, MsrInterface.getTrackData(0, new byte[16], 79), "capacity past the array");
        checkEquals(-1, MsrInterface.getTrackData(0, new byte[16], -1), "negative capacity");
        checkEquals(-1, MsrInterface.getTrackData(0, null, 0), "null array");
        checkEquals(before, NativeProbe.simRecord().length, "none reached the driver");
    }

    public static void test08_readErrorsPassThrough() {
        swipeDuringPoll(new String[] {null, TRACK2, null}, new int[] {2, 0, 1});
        checkEquals(2, MsrInterface.getTrackError(0), "track 1 read error");
        checkEquals(0, MsrInterface.getTrackError(1), "track 2 read");
        checkEquals(0, MsrInterface.getTrackDataLength(0), "no data with the error");
    }

    public static void test09_aCancelReleasesTheBlockedPoll() {
        int before = registrations();
        Poller poller = new Poller(-1);
        awaitRegistered(before + 1);
        check(poller.isAlive(), "blocked");
        checkEquals(0, MsrInterface.cancelPoll(), "cancel");
        checkEquals(-1, poller.finish(5000), "cancelled");
        String[] record = NativeProbe.simRecord();
        checkEquals(0, record[record.length - 1].compareTo("msr_unregister_notifier() = 0"), "notifier unregistered");
        checkEquals(-1, MsrInterface.poll(0), "the cancel left nothing posted");
        checkEquals(0, MsrInterface.cancelPoll(), "a cancel after the poll has ended");
    }

    public static void test10_aCancelOfAPollWithATimeOut() {
        int before = registrations();
        Poller poller = new Poller(60000);
        awaitRegistered(before + 1);
        checkEquals(0, MsrInterface.cancelPoll(), "cancel");
        checkEquals(-1, poller.finish(5000), "released long before the time-out");
    }

    public static void test11_aRefusedNotifierIsReturnedWithoutWaiting() {
        NativeProbe.simFailNext(NativeProbe.OP_MSR_REGISTER, 1, 0);
        Poller poller = new Poller(-1);
        check(poller.finish(5000) < -1, "the driver's negative result");
    }

    public static void test12_closeReleasesAWaitingPollAndUnloads() {
        int before = registrations();
        Poller poller = new Poller(-1);
        awaitRegistered(before + 1);
        checkEquals(0, MsrInterface.close(), "close");
        checkEquals(-1, poller.finish(5000), "the poll ended");
        checkEquals(-1, MsrInterface.poll(0), "closed");
        checkEquals(0, MsrInterface.open(), "opens again");
        checkEquals(0, MsrInterface.close(), "close again");
    }

    /**
     * After polls, swipes, cancels and a close the JVM's signal actions are its own, and it still
     * suspends threads: the execution sampler (which stops each thread with its suspend signal) takes
     * samples of a busy thread.
     */
    public static void test13_theJvmKeepsItsSignalsAndStillSuspendsThreads() throws Exception {
        checkEquals(0, MsrInterface.open(), "open");
        swipeDuringPoll(new String[] {TRACK1, TRACK2, null});
        int before = registrations();
        Poller cancelled = new Poller(-1);
        awaitRegistered(before + 1);
        checkEquals(0, MsrInterface.cancelPoll(), "cancel");
        checkEquals(-1, cancelled.finish(5000), "cancelled");
        checkEquals(usr2Before, NativeProbe.signalAction(SIGUSR2), "SIGUSR2 action unchanged");
        checkEquals(usr1Before, NativeProbe.signalAction(SIGUSR1), "SIGUSR1 action unchanged");

        AtomicInteger samples = new AtomicInteger();
        try (RecordingStream stream = new RecordingStream()) {
            stream.enable("jdk.ExecutionSample").withPeriod(Duration.ofMillis(10));
            stream.onEvent("jdk.ExecutionSample", e -> samples.incrementAndGet());
            stream.startAsync();
            Thread busy = new Thread(() -> {
                long deadline = System.nanoTime() + 30_000_000_000L;
                long x = 1;
                while (samples.get() == 0 && System.nanoTime() < deadline) x = x * 31 + 7;
                if (x == 42) System.out.println(x);
            });
            busy.start();
            busy.join();
        }
        check(samples.get() > 0, "execution samples were taken after the polls: " + samples.get());
        checkEquals(0, MsrInterface.close(), "close");
    }

    static void swipeDuringPoll(String[] tracks) {
        swipeDuringPoll(tracks, NO_ERRORS);
    }

    static void swipeDuringPoll(String[] tracks, int[] errors) {
        int before = registrations();
        Poller poller = new Poller(10000);
        awaitRegistered(before + 1);
        checkEquals(1, NativeProbe.simMsrSwipe(tracks, errors), "swipe");
        checkEquals(0, poller.finish(5000), "the swipe ends the poll");
    }
}

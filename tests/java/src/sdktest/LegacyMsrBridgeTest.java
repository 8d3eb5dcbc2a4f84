package sdktest;

import static sdktest.TestRunner.check;
import static sdktest.TestRunner.checkEquals;

import com.brimsart.jniinterface.MSRInterface;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * The older magnetic-stripe bridge over the stand-in reader, reached through the bridge's fixed driver
 * path: its own result codes, each swipe reported by callBack(0) on the reader's thread, the tracks read
 * after it, and drivers that fail or lack a function. The methods run in name order and share the reader.
 */
public final class LegacyMsrBridgeTest {
    static final int LOAD_LIBRARY = -251;
    static final int NULL_ARGUMENT = -252;
    static final int NO_SYMBOL = -253;
    static final int ALREADY_OPEN = -254;
    static final int NOT_OPENED = -255;

    private static final String TRACK1 = "B4761739001010119^CARDHOLDER/TEST^25121011000000000000";
    private static final String TRACK2 = "4761739001010119=25121011000000000000";
    private static final int[] NO_ERRORS = {0, 0, 0};
    private static final List<Integer> swipes = new ArrayList<>();
    private static final List<Thread> swipeThreads = new ArrayList<>();

    public static void main(String[] args) {
        System.load(System.getProperty("sdktest.lib") + "/libjni_brimsart_msr.so");
        NativeProbe.simReset();
        NativeProbe.startLogCapture();
        MSRInterface.swipeListener = value -> {
            synchronized (swipes) {
                swipes.add(value);
                swipeThreads.add(Thread.currentThread());
            }
        };
        TestRunner.run(LegacyMsrBridgeTest.class);
    }

    /** A failure of the driver itself (module << 16 | reason), not one of the bridge's codes. */
    static boolean driverFailure(int r) {
        return r < NOT_OPENED;
    }

    static int calls(String prefix) {
        int n = 0;
        for (String line : NativeProbe.simRecord()) {
            if (line.startsWith(prefix)) n++;
        }
        return n;
    }

    /** The notifications received so far, after their threads have been checked and have ended. */
    static List<Integer> takeSwipes() {
        NativeProbe.simWaitIdle(2000);
        synchronized (swipes) {
            for (Thread t : swipeThreads) {
                check(t != Thread.currentThread(), "a notification on the caller's thread");
                try {
                    t.join(2000);
                } catch (InterruptedException e) {
                    throw new AssertionError(e);
                }
                check(!t.isAlive(), "the reader's thread was detached after the call");
            }
            List<Integer> out = new ArrayList<>(swipes);
            swipes.clear();
            swipeThreads.clear();
            return out;
        }
    }

    public static void test01_everyNativeAnswersNotOpenedBeforeOpen() {
        checkEquals(NOT_OPENED, MSRInterface.close(), "close");
        checkEquals(NOT_OPENED, MSRInterface.close(), "close again: the mutex was released");
        checkEquals(NOT_OPENED, MSRInterface.getTrackError(0), "getTrackError");
        checkEquals(NOT_OPENED, MSRInterface.getTrackDataLength(0), "getTrackDataLength");
        checkEquals(NOT_OPENED, MSRInterface.getTrackData(0, new byte[80], 80), "getTrackData");
        checkEquals(NOT_OPENED, MSRInterface.getTrackData(0, null, 0), "getTrackData with no array");
        checkEquals(0, NativeProbe.simRecord().length, "no driver call");
    }

    public static void test02_failuresAtOpenAreUndone() {
        PathShim.driver("libno_such_driver.so");
        try {
            checkEquals(LOAD_LIBRARY, MSRInterface.open(), "a driver that cannot be loaded");
            check(NativeProbe.loggedAnywhere("libno_such_driver.so"), "the loader's text is logged");
        } finally {
            PathShim.driver(null);
        }
        PathShim.driver("liblegacy_driver_without_msr_get_track_data.so");
        try {
            checkEquals(NO_SYMBOL, MSRInterface.open(), "a driver without msr_get_track_data");
            check(NativeProbe.logged("HAL_JNI", "can't find msr_get_track_data"), "names it");
            checkEquals(0, calls("msr_open("), "the reader is not opened");
        } finally {
            PathShim.driver(null);
        }
        NativeProbe.simFailNext(NativeProbe.OP_MSR_OPEN, 1, 0);
        int r = MSRInterface.open();
        check(driverFailure(r), "the driver's own failure: " + r);
        check(NativeProbe.logged("HAL_JNI", "msr_open_clean"), "the clean-up");
        check(NativeProbe.logged("HAL_JNI", "- native_msr_open(), result = " + r), "the exit line");
        checkEquals(NOT_OPENED, MSRInterface.getTrackError(0), "released");
        checkEquals(0, calls("msr_register_notifier("), "no callback registered");
    }

    public static void test03_openRegistersTheSwipeCallbackAndASecondOpenIsAlreadyOpen() {
        int opens = calls("msr_open(");
        checkEquals(0, MSRInterface.open(), "open: the result of msr_register_notifier");
        check(PathShim.requested(PathShim.DRIVER), "the driver is opened at its fixed path");
        checkEquals(1, calls("msr_register_notifier(fn, ptr) = 0"), "the callback registered");
        checkEquals(ALREADY_OPEN, MSRInterface.open(), "open again");
        check(NativeProbe.logged("HAL_JNI", "- native_msr_open(), result = -254"), "its exit line");
        checkEquals(opens + 1, calls("msr_open("), "the reader opened once");
    }

    public static void test04_aSwipeCallsCallBackWithZeroOnAnAttachedReaderThread() {
        checkEquals(1, NativeProbe.simMsrSwipe(new String[] {TRACK1, TRACK2, null}, NO_ERRORS), "the notifier is told");
        List<Integer> got = takeSwipes();
        checkEquals(1, got.size(), "one notification");
        checkEquals(0, got.get(0), "with 0");
        check(NativeProbe.logged("HAL_JNI", "+msr_call_back"), "entry line");
        check(NativeProbe.logged("HAL_JNI", "-msr_call_back()"), "exit line");
    }

    public static void test05_tracksAfterTheSwipe() {
        checkEquals(0, MSRInterface.getTrackError(0), "track 1 read");
        checkEquals(1, MSRInterface.getTrackError(2), "track 3 has no data");
        checkEquals(TRACK2.length(), MSRInterface.getTrackDataLength(1), "track 2 length");
        byte[] buffer = new byte[80];
        Arrays.fill(buffer, (byte) 0x55);
        checkEquals(TRACK2.length(), MSRInterface.getTrackData(1, buffer, buffer.length), "track 2 bytes");
        checkEquals(0, new String(buffer, 0, TRACK2.length(), StandardCharsets.US_ASCII).compareTo(TRACK2), "track 2 text");
        checkEquals(0x55, buffer[TRACK2.length()], "no 0 byte is added");
        byte[] cut = new byte[16];
        checkEquals(10, MSRInterface.getTrackData(0, cut, 10), "capacity 10");
        checkEquals(0, new String(cut, 0, 10, StandardCharsets.US_ASCII).compareTo(TRACK1.substring(0, 10)), "its bytes");
        check(NativeProbe.logged("HAL_JNI", "-native_msr_get_track_data(), result = 10"), "exit line");
    }

    public static void test06_theArrayIsChecked() {
        int before = NativeProbe.simRecord().length;
        checkEquals(NULL_ARGUMENT, MSRInterface.getTrackData(0, null, 80), "null array");
        checkEquals(NULL_ARGUMENT, MSRInterface.getTrackData(0, new byte[16], 79), "capacity past the array");
        checkEquals(NULL_ARGUMENT, MSRInterface.getTrackData(0, new byte[16], -1), "negative capacity");
        checkEquals(before, NativeProbe.simRecord().length, "none reached the driver");
    }

    public static void test07_closeUnregistersBeforeItClosesTheReader() {
        checkEquals(0, MSRInterface.close(), "close: the result of msr_close");
        String[] record = NativeProbe.simRecord();
        int unregister = -1;
        int close = -1;
        for (int i = 0; i < record.length; i++) {
            if (record[i].startsWith("msr_unregister_notifier(")) unregister = i;
            if (record[i].startsWith("msr_close(")) close = i;
        }
        check(unregister >= 0 && close > unregister, "unregister, then close");
        checkEquals(NOT_OPENED, MSRInterface.getTrackError(0), "closed");
        check(NativeProbe.simMsrSwipe(new String[] {TRACK1, null, null}, NO_ERRORS) <= 0, "a swipe after close is lost");
        checkEquals(0, takeSwipes().size(), "and reaches no callback");
    }

    public static void test08_aRefusedCallbackIsReturnedAndTheBridgeStaysOpen() {
        NativeProbe.simFailNext(NativeProbe.OP_MSR_REGISTER, 1, 0);
        int r = MSRInterface.open();
        check(driverFailure(r), "the driver's refusal: " + r);
        checkEquals(ALREADY_OPEN, MSRInterface.open(), "still open");
        checkEquals(1, MSRInterface.getTrackError(2), "the reader answers");
        checkEquals(0, MSRInterface.close(), "close releases it");
        checkEquals(0, MSRInterface.open(), "and it opens again");
        checkEquals(1, NativeProbe.simMsrSwipe(new String[] {TRACK1, TRACK2, null}, NO_ERRORS), "swipe");
        checkEquals(1, takeSwipes().size(), "notified");
        checkEquals(0, MSRInterface.close(), "close");
    }
}

package sdktest;

/** Test-only native helpers: captures every Android log record written in this process. */
public final class NativeProbe {
    private NativeProbe() {}

    static {
        System.load(System.getProperty("sdktest.lib") + "/libsdktest_support.so");
    }

    /** Starts (or restarts, clearing) the capture of log records, debug ones included. */
    public static native void startLogCapture();

    /** The messages captured so far, as "TAG|priority|message". */
    public static native String[] logRecords();

    /** The stand-in driver's control interface (see platform/driver/include/tolvexan_sim.h). */
    public static native void simReset();
    public static native int simContactInsert(int slot, String profilePath);
    public static native int simContactRemove(int slot);
    public static native int simWaitIdle(int timeoutMs);
    /** The stand-in driver's call record, one line per call. */
    public static native String[] simRecord();
    public static native int simContactlessTap(String profilePath);
    public static native int simContactlessRemove();
    /** A raw contactless-reader event with its data (null: none). */
    public static native int simContactlessRawEvent(int event, byte[] data);
    public static native int simContactlessPolling();
    public static native int simContactlessFieldResets();
    /** tvx_sim_fail_next: the next count calls of op fail with result (0: the usual code). */
    public static native int simFailNext(int op, int count, int result);
    public static native int simPinpadAnswer(int kind, String digits);
    /** Queues a PIN-pad answer behind the ones queued before (tvx_sim_pinpad_queue_answer). */
    public static native int simPinpadQueueAnswer(int kind, String digits);
    /** The handler address in force for the signal (0 default, 1 ignored), to compare over time. */
    public static native long signalAction(int signo);
    public static native int simPinpadSetWorkingKey(int masterIndex, int userIndex, byte[] key);
    public static native String simPinpadDisplay(int line);
    /** A swipe: three tracks (null: no data) and their error states. */
    public static native int simMsrSwipe(String[] tracks, int[] errors);

    /** Operation numbers and answer kinds of the stand-in's control interface. */
    public static final int OP_CONTACTLESS_OPEN = 4;
    public static final int OP_CONTACTLESS_TRANSMIT = 7;
    public static final int OP_PINPAD_OPEN = 8;
    public static final int OP_MSR_OPEN = 10;
    public static final int OP_MSR_REGISTER = 11;
    public static final int PIN_DIGITS = 0;
    public static final int PIN_NONE = 1;
    public static final int PIN_CANCEL = 2;
    public static final int PIN_TIMEOUT = 3;

    public static boolean recorded(String prefix) {
        for (String line : simRecord()) {
            if (line.startsWith(prefix)) return true;
        }
        return false;
    }

    /** The first record line starting with prefix, or null. */
    public static String recordLine(String prefix) {
        for (String line : simRecord()) {
            if (line.startsWith(prefix)) return line;
        }
        return null;
    }

    /** Whether any captured log message contains the text. */
    public static boolean loggedAnywhere(String text) {
        for (String r : logRecords()) {
            if (r.contains(text)) return true;
        }
        return false;
    }

    public static boolean logged(String tag, String message) {
        for (String r : logRecords()) {
            if (r.startsWith(tag + "|") && r.endsWith("|" + message)) return true;
        }
        return false;
    }
}

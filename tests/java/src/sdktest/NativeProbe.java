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

    public static boolean recorded(String prefix) {
        for (String line : simRecord()) {
            if (line.startsWith(prefix)) return true;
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

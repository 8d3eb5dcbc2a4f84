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

    public static boolean logged(String tag, String message) {
        for (String r : logRecords()) {
            if (r.startsWith(tag + "|") && r.endsWith("|" + message)) return true;
        }
        return false;
    }
}

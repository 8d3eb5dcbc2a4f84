package sdktest;

/**
 * For the older card-reader bridges, which open the driver from the terminal's system path: the test
 * JVM preloads the fixed-path shim, and this class says where that path leads (the build's stand-in, a
 * stand-in lacking some functions, or nothing). It also scripts the stand-in's memory cards.
 */
public final class LegacyCardDriverLibrary {
    private LegacyCardDriverLibrary() {}

    private static final String LIB = System.getProperty("sdktest.lib");

    static {
        System.load(LIB + "/libsdktest_legacy_card.so");
    }

    /** The build's stand-in driver. */
    public static final String STAND_IN = LIB + "/libtolvexanDriver.so";
    /** Without the extended memory-card functions (read_E, write_E, verify_data_E) and touch. */
    public static final String WITHOUT_EXTENDED = LIB + "/libsdktest_partial_driver_no_extended.so";
    /** Without contactless_card_query_info. */
    public static final String WITHOUT_QUERY_INFO = LIB + "/libsdktest_partial_driver_no_query_info.so";
    /** Without contactless_card_mc_restore. */
    public static final String WITHOUT_RESTORE = LIB + "/libsdktest_partial_driver_no_restore.so";
    /** Without smart_card_mc_verify_data and contactless_card_mc_write, which the bridges require. */
    public static final String WITHOUT_REQUIRED = LIB + "/libsdktest_partial_driver_no_required.so";
    /** Whose contactless_card_open gives no handle and yet an error value of 0. */
    public static final String WITHOUT_HANDLE = LIB + "/libsdktest_partial_driver_no_handle.so";
    /** A file that does not exist. */
    public static final String MISSING = LIB + "/no-such-dir/libtolvexanDriver.so";

    /** Points the system driver path at a library; false when the path shim is not preloaded. */
    public static native boolean redirect(String target);

    /** Points the system path at a library, failing the test when the redirect is missing. */
    public static void use(String target) {
        TestRunner.check(redirect(target), "the path shim is preloaded into this JVM");
    }

    public static native int contactMemoryLoad(int slot, byte[] data, byte[] code);
    public static native byte[] contactMemoryPeek(int slot, int address, int length);
    public static native int contactMemoryAttempts(int slot);
    public static native int contactlessMemoryLoad(byte[] blocks);
    public static native byte[] contactlessMemoryPeek(int block);
    /** The loaded contactless bridge's exported native_contactless_card_get_handle(). */
    public static native int contactlessBridgeHandle(String bridgePath);

    /** A driver failure: -(3 << 16 | errno), the card readers' module. */
    public static int readerError(int errno) {
        return -((3 << 16) | errno);
    }

    public static final int EINVAL = 22;
    public static final int EACCES = 13;
    public static final int ENODEV = 19;
    public static final int ENOTCONN = 107;

    public static void checkText(String expected, String actual, String what) {
        if (!expected.equals(actual)) throw new AssertionError(what + ": expected " + expected + ", got " + actual);
    }

    public static byte[] hex(String s) {
        byte[] out = new byte[s.length() / 2];
        for (int i = 0; i < out.length; i++) out[i] = (byte) Integer.parseInt(s.substring(2 * i, 2 * i + 2), 16);
        return out;
    }

    public static String hexOf(byte[] bytes, int length) {
        StringBuilder sb = new StringBuilder();
        for (int i = 0; i < length; i++) sb.append(String.format("%02X", bytes[i] & 0xFF));
        return sb.toString();
    }

    /** Bridge result codes of the older generation. */
    public static final int LOAD_LIBRARY = -251;
    public static final int NULL_ARGUMENT = -252;
    public static final int NO_SYMBOL = -253;
    public static final int ALREADY_OPEN = -254;
    public static final int NOT_OPENED = -255;

    /** Whether an older bridge logged exactly this message at this priority (4 information, 6 error). */
    public static boolean logged(int priority, String message) {
        String record = "HAL_JNI|" + priority + "|" + message;
        for (String r : NativeProbe.logRecords()) {
            if (r.equals(record)) return true;
        }
        return false;
    }
}

package sdktest;

/**
 * The dlopen path map preloaded into the JVM of the older bridges' tests (tests/java/native/PathShim.cpp):
 * the bridges' fixed paths lead to the build's libraries, or to a variant chosen by a test.
 */
public final class PathShim {
    private PathShim() {}

    /** The driver path of the older device bridges. */
    public static final String DRIVER = "/system/lib/libtolvexanDriver.so";

    static {
        System.load(System.getProperty("sdktest.lib") + "/libsdktest_path_shim.so");
    }

    /** Whether a dlopen asked for exactly this path since the JVM started. */
    public static native boolean requested(String path);

    /** From now on a dlopen of from opens to instead; null restores the start-up map for it. */
    public static native void map(String from, String to);

    /** Points the driver path at a library of the build's lib folder (null: the stand-in again). */
    public static void driver(String libraryName) {
        map(DRIVER, libraryName == null ? null : System.getProperty("sdktest.lib") + "/" + libraryName);
    }
}

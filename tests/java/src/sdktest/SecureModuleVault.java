package sdktest;

/**
 * Test-only control of the stand-in secure-module wrapper (platform/vault/include/vault_sim.h). The
 * bridge opens the wrapper by its terminal path, which the preloaded path shim (sdktest.PathShim) leads
 * to the stand-in or to a variant of it.
 */
public final class SecureModuleVault {
    private SecureModuleVault() {}

    static {
        System.load(System.getProperty("sdktest.lib") + "/libsdktest_vault.so");
    }

    /** The wrapper's terminal path. */
    public static final String WRAPPER = "/system/lib/libvaultcore.so";

    /** The library (a file name in the build's library folder, or an absolute path) that opening the terminal path gives. */
    public static void useWrapper(String fileName) {
        PathShim.map(WRAPPER, fileName.startsWith("/") ? fileName : System.getProperty("sdktest.lib") + "/" + fileName);
    }
    public static native void reset();
    /** The next count calls of fn fail with result (0: the usual code); count -1 until cleared. */
    public static native int failNext(int fn, int count, int result);
    public static native void setTamperStatus(int status);
    public static native int sensorMask();
    public static native int randomFixed(byte[] bytes);
    public static native int isOpen();
    public static native int keyPairBits(String keyLabel);
    public static native int symKeyLength(int keyType, int keyIndex);
    /** 1 when the object exists with that password, 0 with another one, -1 when it does not exist. */
    public static native int objectPasswordIs(String id, String password);
    /** The object's label, type and data length as "label|type|length", or null. */
    public static native String objectInfo(String id);
    /** DER SubjectPublicKeyInfo of a key pair, or null. */
    public static native byte[] publicKey(String keyLabel);
    public static native String[] record();
    public static native void recordClear();

    /** Wrapper function numbers (vault_sim.h). */
    public static final int FN_OPEN = 1;
    public static final int FN_CLOSE = 2;

    /** The failure code of the stand-in: -(4 << 16 | errno). */
    public static int error(int errno) {
        return -((4 << 16) | errno);
    }

    public static final int EINVAL = 22;
    public static final int EEXIST = 17;
    public static final int ENOKEY = 126;

    public static String recordLine(String prefix) {
        for (String line : record()) {
            if (line.startsWith(prefix)) return line;
        }
        return null;
    }

    public static int calls(String function) {
        int n = 0;
        for (String line : record()) {
            if (line.startsWith(function + "(")) n++;
        }
        return n;
    }
}

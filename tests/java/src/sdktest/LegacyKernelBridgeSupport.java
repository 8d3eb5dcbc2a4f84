package sdktest;

import static sdktest.TestRunner.check;

import com.brimsart.jniinterface.EMVKernelCallbacks;
import java.util.concurrent.TimeUnit;

/** What the older kernel bridge's tests share: the bridge, the kernel path it opens, its callbacks. */
public final class LegacyKernelBridgeSupport {
    private LegacyKernelBridgeSupport() {}

    public static final String LIB = System.getProperty("sdktest.lib");
    public static final String BRIDGE = LIB + "/libjni_brimsart_emv.so";
    public static final String FIXED_PATH = "/data/brimsartsdk/libs/libBrimsartSDK_ChipKernel.so";

    static {
        System.load(LIB + "/libsdktest_legacy_kernel.so");
    }

    private static native String pointKernelAt(String bridge, String kernel);

    /** Points the loaded bridge's kernel path at a library; returns the path it held before. */
    public static String useKernel(String kernel) {
        String before = pointKernelAt(BRIDGE, kernel);
        check(before != null, "the bridge is loaded and has its kernel path");
        return before;
    }

    /** The next callback of the method within 5 s, passing over others. */
    public static EMVKernelCallbacks.Callback next(String method) throws InterruptedException {
        while (true) {
            EMVKernelCallbacks.Callback c = EMVKernelCallbacks.received.poll(5, TimeUnit.SECONDS);
            check(c != null, "a " + method + " callback within 5 s");
            if (c.method.equals(method)) return c;
        }
    }

    /** Whether a captured record of the tag and priority starts with the text and contains part. */
    public static boolean loggedStarting(String tagAndPriority, String start, String part) {
        for (String r : NativeProbe.logRecords()) {
            if (r.startsWith(tagAndPriority + "|" + start) && r.contains(part)) return true;
        }
        return false;
    }
}

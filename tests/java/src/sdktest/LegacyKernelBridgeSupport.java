package sdktest;

import static sdktest.TestRunner.check;

import com.brimsart.jniinterface.EMVKernelCallbacks;
import java.util.concurrent.TimeUnit;

/**
 * What the older kernel bridge's tests share: the bridge, the kernel its fixed path leads to (through
 * the test-only dlopen map, sdktest.PathShim), its callbacks.
 */
public final class LegacyKernelBridgeSupport {
    private LegacyKernelBridgeSupport() {}

    public static final String LIB = System.getProperty("sdktest.lib");
    public static final String BRIDGE = LIB + "/libjni_brimsart_emv.so";
    public static final String FIXED_PATH = "/data/brimsartsdk/libs/libBrimsartSDK_ChipKernel.so";

    /** From now on the bridge's fixed kernel path opens this library (null: nothing there). */
    public static void useKernel(String kernel) {
        PathShim.map(FIXED_PATH, kernel);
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

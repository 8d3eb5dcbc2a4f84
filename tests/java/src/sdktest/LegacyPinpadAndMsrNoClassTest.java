package sdktest;

import static sdktest.TestRunner.check;

/** The older PIN-pad and magnetic-stripe bridges in a VM where neither of their classes exists. */
public final class LegacyPinpadAndMsrNoClassTest {
    public static void main(String[] args) {
        TestRunner.run(LegacyPinpadAndMsrNoClassTest.class);
    }

    static boolean refused(String library) {
        try {
            System.load(System.getProperty("sdktest.lib") + "/" + library);
        } catch (LinkageError expected) {  // UnsatisfiedLinkError for the JNI_OnLoad result -1
            return true;
        }
        return false;
    }

    public static void testThePinpadBridgeFailsToLoad() {
        check(refused("libjni_brimsart_pinpad.so"), "JNI_OnLoad refuses the load when no class name resolves");
    }

    public static void testTheMsrBridgeFailsToLoad() {
        check(refused("libjni_brimsart_msr.so"), "JNI_OnLoad refuses the load when no class name resolves");
    }
}

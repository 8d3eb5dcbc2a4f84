package sdktest;

import static sdktest.TestRunner.check;

/**
 * The older contact card-reader bridge with a primary class whose registration fails: the class
 * exists, so the search ends there and the library loads; the fallback class gets nothing.
 */
public final class LegacyContactCardRegistrationTest {
    public static void main(String[] args) {
        System.load(System.getProperty("sdktest.lib") + "/libjni_brimsart_smartcard.so");
        TestRunner.run(LegacyContactCardRegistrationTest.class);
    }

    private static boolean linked(Runnable call) {
        try {
            call.run();
            return true;
        } catch (UnsatisfiedLinkError expected) {
            return false;
        }
    }

    public static void test01_theLibraryLoadsWithoutFallingBack() {
        check(!linked(() -> com.brimsart.jniinterface.SmartCardInterface.close(0)),
                "the failed registration left the primary class without natives");
        check(!linked(() -> com.tolvexan.internal.jniinterface.SmartCardInterface.close(0)),
                "the fallback class was not tried");
    }
}

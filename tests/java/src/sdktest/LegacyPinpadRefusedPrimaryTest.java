package sdktest;

import static sdktest.TestRunner.check;

/**
 * The older PIN-pad and magnetic-stripe bridges with primary classes whose registration fails, in front
 * of the fallback classes. The PIN-pad bridge ends its search at a class that exists; the
 * magnetic-stripe bridge goes on to the fallback class.
 */
public final class LegacyPinpadRefusedPrimaryTest {
    public static void main(String[] args) {
        System.load(System.getProperty("sdktest.lib") + "/libjni_brimsart_pinpad.so");
        System.load(System.getProperty("sdktest.lib") + "/libjni_brimsart_msr.so");
        TestRunner.run(LegacyPinpadRefusedPrimaryTest.class);
    }

    static boolean registered(Runnable call) {
        try {
            call.run();
            return true;
        } catch (UnsatisfiedLinkError notRegistered) {
            return false;
        }
    }

    public static void testThePinpadBridgeLoadsWithoutTryingTheFallbackClass() {
        check(!registered(() -> com.tolvexan.internal.jniinterface.PINPadInterface.close()),
                "no native on the fallback class");
    }

    public static void testTheMsrBridgeRegistersOnTheFallbackClass() {
        int[] result = new int[1];
        check(registered(() -> result[0] = com.tolvexan.internal.jniinterface.MSRInterface.getTrackError(0)),
                "the natives are on the fallback class");
        TestRunner.checkEquals(-255, result[0], "and answer");
    }
}

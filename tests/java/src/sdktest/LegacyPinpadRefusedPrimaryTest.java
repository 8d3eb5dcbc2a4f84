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
        NativeProbe.simReset();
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

    // The JVM registers the table's methods in order up to the missing one, so the primary class keeps
    // open and setPinblockCallback; it has no pinpadCallback for the key events.
    public static void testACallbackClassWithoutPinpadCallbackIsMinusThree() {
        TestRunner.checkEquals(0, com.brimsart.jniinterface.PINPadInterface.open(), "open");
        TestRunner.checkEquals(-3, com.brimsart.jniinterface.PINPadInterface.setPinblockCallback(), "no pinpadCallback");
        check(!NativeProbe.recorded("pinpad_set_pinblock_callback("), "the driver is not given the notifier");
        TestRunner.checkEquals(0, com.brimsart.jniinterface.PINPadInterface.close(), "close");
    }

    public static void testTheMsrBridgeRegistersOnTheFallbackClass() {
        int[] result = new int[1];
        check(registered(() -> result[0] = com.tolvexan.internal.jniinterface.MSRInterface.getTrackError(0)),
                "the natives are on the fallback class");
        TestRunner.checkEquals(-255, result[0], "and answer");
    }
}

package sdktest;

import static sdktest.TestRunner.check;
import static sdktest.TestRunner.checkEquals;

import com.brimsart.jniinterface.MSRInterface;

/**
 * The older magnetic-stripe bridge registered on a class without its static callBack: open fails with
 * the load-library code and leaves the reader open and bound, so that close releases it.
 */
public final class LegacyMsrNoCallbackTest {
    public static void main(String[] args) {
        System.load(System.getProperty("sdktest.lib") + "/libjni_brimsart_msr.so");
        NativeProbe.simReset();
        TestRunner.run(LegacyMsrNoCallbackTest.class);
    }

    public static void testOpenWithoutTheCallbackLeavesTheDriverOpen() {
        checkEquals(-251, MSRInterface.open(), "open: no callBack");
        check(NativeProbe.recorded("msr_open() = 0"), "the reader was opened");
        check(!NativeProbe.recorded("msr_register_notifier("), "no callback registered");
        checkEquals(-254, MSRInterface.open(), "still open");
        checkEquals(1, MSRInterface.getTrackError(0), "the reader answers: no data yet");
        checkEquals(0, MSRInterface.close(), "close releases it");
        checkEquals(-255, MSRInterface.getTrackError(0), "closed");
    }
}

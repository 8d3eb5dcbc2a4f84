package sdktest;

import static sdktest.TestRunner.checkEquals;

import com.tolvexan.internal.jniinterface.MSRInterface;
import java.util.ArrayList;
import java.util.List;

/**
 * The older magnetic-stripe bridge in an application that has only the internal class name: the
 * natives are registered on it, and each swipe calls its callBack.
 */
public final class LegacyMsrFallbackTest {
    private static final List<Integer> swipes = new ArrayList<>();

    public static void main(String[] args) {
        System.load(System.getProperty("sdktest.lib") + "/libjni_brimsart_msr.so");
        NativeProbe.simReset();
        MSRInterface.swipeListener = value -> {
            synchronized (swipes) {
                swipes.add(value);
            }
        };
        TestRunner.run(LegacyMsrFallbackTest.class);
    }

    public static void testTheInternalClassCarriesTheNativesAndTheCallback() {
        checkEquals(-255, MSRInterface.getTrackError(0), "registered: the bridge answers");
        checkEquals(0, MSRInterface.open(), "open finds the internal class's callBack");
        checkEquals(1, NativeProbe.simMsrSwipe(new String[] {null, "4761739001010119=2512", null}, new int[] {1, 0, 1}),
                "swipe");
        NativeProbe.simWaitIdle(2000);
        synchronized (swipes) {
            checkEquals(1, swipes.size(), "callBack on the internal class");
            checkEquals(0, swipes.get(0), "with 0");
        }
        checkEquals(21, MSRInterface.getTrackDataLength(1), "track 2");
        checkEquals(0, MSRInterface.close(), "close");
    }
}

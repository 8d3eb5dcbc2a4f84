package sdktest;

import static sdktest.TestRunner.check;
import static sdktest.TestRunner.checkEquals;

import com.tolvexan.internal.jniinterface.PINPadInterface;
import java.util.ArrayList;
import java.util.List;

/**
 * The older PIN-pad bridge in an application that has only the internal class name: the natives are
 * registered on it, and the key-event callback finds it as well.
 */
public final class LegacyPinpadFallbackTest {
    private static final List<byte[]> events = new ArrayList<>();

    public static void main(String[] args) {
        System.load(System.getProperty("sdktest.lib") + "/libjni_brimsart_pinpad.so");
        NativeProbe.simReset();
        PINPadInterface.keyEventListener = keys -> {
            synchronized (events) {
                events.add(keys);
            }
        };
        TestRunner.run(LegacyPinpadFallbackTest.class);
    }

    public static void testTheInternalClassCarriesTheNativesAndTheCallback() {
        checkEquals(-255, PINPadInterface.selectKey(0, 1, 2, 0), "registered: the bridge answers");
        checkEquals(0, PINPadInterface.open(), "open");
        checkEquals(0, PINPadInterface.setPinblockCallback(), "the callback class is the internal one");
        checkEquals(0, NativeProbe.simPinpadSetWorkingKey(1, 2, new byte[] {1, 2, 3, 4, 5, 6, 7, 8}), "a test working key");
        check(PINPadInterface.selectKey(1, 1, 2, 0) >= 0, "selected");
        checkEquals(0, PINPadInterface.setAllowBypassPinFlag(1), "bypass allowed");
        NativeProbe.simPinpadAnswer(NativeProbe.PIN_NONE, null);
        checkEquals(0, PINPadInterface.calculatePINBlock("4761739001010119".getBytes(), 16, new byte[8], 30000, 0),
                "no PIN");
        synchronized (events) {
            checkEquals(1, events.size(), "the key event reached the internal class");
            check(events.get(0)[0] == 0x0D && events.get(0)[1] == 0, "Enter after no digit");
        }
        checkEquals(0, PINPadInterface.close(), "close");
    }
}

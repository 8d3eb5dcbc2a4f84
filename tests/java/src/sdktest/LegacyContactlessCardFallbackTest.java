package sdktest;

import static sdktest.LegacyCardDriverLibrary.NOT_OPENED;
import static sdktest.LegacyCardDriverLibrary.checkText;
import static sdktest.LegacyCardDriverLibrary.hexOf;
import static sdktest.TestRunner.check;
import static sdktest.TestRunner.checkEquals;

import com.tolvexan.internal.jniinterface.RFCardInterface;
import java.util.concurrent.TimeUnit;

/**
 * The older contactless card-reader bridge in a JVM without its primary class: the same table goes
 * to the fallback class, which also receives the reader events.
 */
public final class LegacyContactlessCardFallbackTest {
    private static final String PROFILE = System.getProperty("sdktest.profiles") + "/contactless-ppse-fdda.json";

    public static void main(String[] args) {
        System.load(System.getProperty("sdktest.lib") + "/libjni_brimsart_rfcard.so");
        NativeProbe.simReset();
        LegacyCardDriverLibrary.use(LegacyCardDriverLibrary.STAND_IN);
        TestRunner.run(LegacyContactlessCardFallbackTest.class);
    }

    public static void test01_theFallbackClassCarriesTheReaderEndToEnd() throws InterruptedException {
        boolean primaryPresent;
        try {
            Class.forName("com.brimsart.jniinterface.RFCardInterface");
            primaryPresent = true;
        } catch (ClassNotFoundException expected) {
            primaryPresent = false;
        }
        check(!primaryPresent, "this JVM lacks the primary class");
        checkEquals(0, RFCardInterface.open(), "open through the fallback class");
        checkEquals(0, NativeProbe.simContactlessTap(PROFILE), "tap");
        checkEquals(0, RFCardInterface.searchBegin(0, 0, -1), "search");
        RFCardInterface.Event event = RFCardInterface.EVENTS.poll(2, TimeUnit.SECONDS);
        check(event != null && event.event == 0, "the card reaches the fallback class");
        checkText("015A", hexOf(event.data, 2), "with its data");
        check(RFCardInterface.attach(new byte[64]) > 0, "attach");
        byte[] response = new byte[258];
        byte[] selectPpse = LegacyCardDriverLibrary.hex("00A404000E325041592E5359532E444446303100");
        int n = RFCardInterface.transmit(selectPpse, selectPpse.length, response);
        check(n >= 2, "an answer");
        checkText("9000", hexOf(new byte[] {response[n - 2], response[n - 1]}, 2), "status word");
        checkEquals(0, RFCardInterface.close(), "close");
        checkEquals(NOT_OPENED, RFCardInterface.close(), "closed");
    }
}

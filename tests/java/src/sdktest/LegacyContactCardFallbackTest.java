package sdktest;

import static sdktest.LegacyCardDriverLibrary.NOT_OPENED;
import static sdktest.LegacyCardDriverLibrary.hex;
import static sdktest.LegacyCardDriverLibrary.checkText;
import static sdktest.LegacyCardDriverLibrary.hexOf;
import static sdktest.TestRunner.check;
import static sdktest.TestRunner.checkEquals;

import com.tolvexan.internal.jniinterface.SmartCardInterface;
import com.tolvexan.internal.jniinterface.SmartCardSlotInfo;
import java.util.concurrent.TimeUnit;

/**
 * The older contact card-reader bridge in a JVM without its primary class: it registers its own
 * twelve-entry table on the fallback class and sends reader events there.
 */
public final class LegacyContactCardFallbackTest {
    private static final String PROFILE = System.getProperty("sdktest.profiles") + "/minimal-contact.json";

    public static void main(String[] args) {
        System.load(System.getProperty("sdktest.lib") + "/libjni_brimsart_smartcard.so");
        NativeProbe.simReset();
        LegacyCardDriverLibrary.use(LegacyCardDriverLibrary.STAND_IN);
        TestRunner.run(LegacyContactCardFallbackTest.class);
    }

    public static void test01_theFallbackClassCarriesTheReaderEndToEnd() throws InterruptedException {
        boolean primaryPresent;
        try {
            Class.forName("com.brimsart.jniinterface.SmartCardInterface");
            primaryPresent = true;
        } catch (ClassNotFoundException expected) {
            primaryPresent = false;
        }
        check(!primaryPresent, "this JVM lacks the primary class");
        checkEquals(0, NativeProbe.simContactInsert(0, PROFILE), "insert");
        int handle = SmartCardInterface.open(0);
        check(handle >= 0, "open through the fallback table");
        int[] event = SmartCardInterface.EVENTS.poll(2, TimeUnit.SECONDS);
        check(event != null && event[0] == 0 && event[1] == 0, "the insertion reaches the fallback class");
        SmartCardSlotInfo info = new SmartCardSlotInfo();
        check(SmartCardInterface.powerOn(handle, new byte[64], info) > 0, "power on with the fallback slot-info class");
        checkEquals(1, info.protocol, "slot info written");
        byte[] response = new byte[258];
        int n = SmartCardInterface.transmit(handle, hex("00A404000E315041592E5359532E444446303100"), response);
        check(n >= 2, "an answer");
        checkText("9000", hexOf(new byte[] {response[n - 2], response[n - 1]}, 2), "status word");
        checkEquals(0, LegacyCardDriverLibrary.contactMemoryLoad(0, hex("CAFE"), null), "memory area");
        byte[] two = new byte[2];
        checkEquals(2, SmartCardInterface.read(handle, 0, two, 0), "read");
        checkText("CAFE", hexOf(two, 2), "read back");
        checkEquals(0, SmartCardInterface.close(handle), "close");
        checkEquals(NOT_OPENED, SmartCardInterface.close(handle), "unbound");
    }
}

package sdktest;

import static sdktest.TestRunner.check;
import static sdktest.TestRunner.checkEquals;

import com.tolvexan.jni.ContactICCardReaderInterface;
import com.tolvexan.jni.ContactICCardSlotInfo;
import com.tolvexan.jni.SmartCardEvent;

/**
 * The newer contact card-reader bridge over the stand-in driver with a virtual card. The methods run in
 * name order and share the reader.
 */
public final class ContactCardBridgeTest {
    private static final String PROFILE = System.getProperty("sdktest.profiles") + "/minimal-contact.json";
    private static int handle = -1;

    public static void main(String[] args) {
        System.load(System.getProperty("sdktest.lib") + "/libtolvexan_contact_ic_card.so");
        NativeProbe.simReset();
        TestRunner.run(ContactCardBridgeTest.class);
    }

    private static byte[] hex(String s) {
        byte[] out = new byte[s.length() / 2];
        for (int i = 0; i < out.length; i++) out[i] = (byte) Integer.parseInt(s.substring(2 * i, 2 * i + 2), 16);
        return out;
    }

    public static void test01_everyNativeRefusesBeforeInit() {
        checkEquals(-1, ContactICCardReaderInterface.open(0), "open");
        checkEquals(-1, ContactICCardReaderInterface.pollEvent(0, new SmartCardEvent()), "pollEvent");
        checkEquals(-1, ContactICCardReaderInterface.transmit(0, new byte[4], 4, new byte[2]), "transmit");
        checkEquals(-1, ContactICCardReaderInterface.terminate(), "terminate");
    }

    public static void test02_initTwiceBindsOnce() {
        checkEquals(0, ContactICCardReaderInterface.init(), "init");
        checkEquals(0, ContactICCardReaderInterface.init(), "second init");
        check(ContactICCardReaderInterface.queryMaxNumber() > 0, "the driver answers");
    }

    public static void test03_openThenInsertionArrivesAsAnEvent() {
        handle = ContactICCardReaderInterface.open(0);
        check(handle >= 0, "open gives a handle");
        SmartCardEvent none = new SmartCardEvent();
        checkEquals(-1, ContactICCardReaderInterface.pollEvent(0, none), "no event yet");
        checkEquals(-1, none.nEventID, "object untouched");
        checkEquals(0, NativeProbe.simContactInsert(0, PROFILE), "insert");
        SmartCardEvent event = new SmartCardEvent();
        checkEquals(0, ContactICCardReaderInterface.pollEvent(2000, event), "poll");
        checkEquals(0, event.nEventID, "inserted");
        checkEquals(0, event.nSlotIndex, "slot 0");
        checkEquals(1, ContactICCardReaderInterface.queryPresence(0), "present");
    }

    public static void test04_powerOnReturnsTheCardsAtr() {
        byte[] atr = new byte[64];
        ContactICCardSlotInfo info = new ContactICCardSlotInfo();
        byte[] expected = hex("3B8A8131FE45564341524420454D56318C");
        checkEquals(expected.length, ContactICCardReaderInterface.powerOn(handle, atr, info), "ATR length");
        for (int i = 0; i < expected.length; i++) checkEquals(expected[i], atr[i], "ATR byte " + i);
    }

    public static void test05_transmitSendsTheWholeCommandArray() {
        byte[] select = hex("00A404000E315041592E5359532E444446303100");
        byte[] response = new byte[258];
        NativeProbe.simWaitIdle(1000);
        // The Java length argument is not used: the array's own length is.
        int n = ContactICCardReaderInterface.transmit(handle, select, 5, response);
        check(n >= 2, "a response with a status word");
        checkEquals(0x90, response[n - 2] & 0xFF, "SW1");
        checkEquals(0x00, response[n - 1] & 0xFF, "SW2");
        check(NativeProbe.recorded("smart_card_transmit(" + handle + ", 00A404000E315041592E5359532E444446303100"),
                "the driver got all 20 bytes");
        checkEquals(-1, ContactICCardReaderInterface.transmit(handle, null, 0, response), "null command");
    }

    public static void test06_removalArrivesAsEventOne() {
        checkEquals(0, NativeProbe.simContactRemove(0), "remove");
        SmartCardEvent event = new SmartCardEvent();
        checkEquals(0, ContactICCardReaderInterface.pollEvent(2000, event), "poll");
        checkEquals(1, event.nEventID, "removed");
        checkEquals(-1, ContactICCardReaderInterface.pollEvent(0, null), "null event object");
    }

    public static void test07_terminateUnbinds() {
        check(ContactICCardReaderInterface.close(handle) >= 0, "close");
        check(ContactICCardReaderInterface.terminate() >= 0, "terminate");
        checkEquals(-1, ContactICCardReaderInterface.open(0), "open after terminate");
    }
}

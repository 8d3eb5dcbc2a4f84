package sdktest;

import static sdktest.TestRunner.check;
import static sdktest.TestRunner.checkEquals;

import com.tolvexan.jni.ContactlessEvent;
import com.tolvexan.jni.ContactlessICCardReaderInterface;

/**
 * The newer contactless card-reader bridge over the stand-in driver with a virtual card in the field.
 * The methods run in name order and share the reader.
 */
public final class ContactlessCardBridgeTest {
    private static final String PROFILE = System.getProperty("sdktest.profiles") + "/contactless-ppse-fdda.json";
    private static final byte[] SELECT_PPSE = hex("00A404000E325041592E5359532E444446303100");
    private static int handle = -1;

    public static void main(String[] args) {
        System.load(System.getProperty("sdktest.lib") + "/libtolvexan_contactless_ic_card.so");
        NativeProbe.simReset();
        TestRunner.run(ContactlessCardBridgeTest.class);
    }

    static byte[] hex(String s) {
        byte[] out = new byte[s.length() / 2];
        for (int i = 0; i < out.length; i++) out[i] = (byte) Integer.parseInt(s.substring(2 * i, 2 * i + 2), 16);
        return out;
    }

    public static void test01_everyNativeRefusesBeforeInit() {
        checkEquals(-1, ContactlessICCardReaderInterface.open(), "open");
        checkEquals(-1, ContactlessICCardReaderInterface.close(), "close");
        checkEquals(-1, ContactlessICCardReaderInterface.pollEvent(0, new ContactlessEvent()), "pollEvent");
        checkEquals(-1, ContactlessICCardReaderInterface.searchTargetBegin(0, 0, -1), "searchTargetBegin");
        checkEquals(-1, ContactlessICCardReaderInterface.searchTargetEnd(), "searchTargetEnd");
        checkEquals(-1, ContactlessICCardReaderInterface.attachTarget(new byte[32]), "attachTarget");
        checkEquals(-1, ContactlessICCardReaderInterface.detachTarget(), "detachTarget");
        checkEquals(-1, ContactlessICCardReaderInterface.transmit(SELECT_PPSE, 20, new byte[64]), "transmit");
        checkEquals(-1, ContactlessICCardReaderInterface.sendControlCommand(2, null, 0), "sendControlCommand");
        check(NativeProbe.simRecord().length == 0, "no driver call was made");
    }

    public static void test02_initTwiceBindsOnceAndOpenGivesAHandle() {
        checkEquals(0, ContactlessICCardReaderInterface.init(), "init");
        checkEquals(0, ContactlessICCardReaderInterface.init(), "second init");
        handle = ContactlessICCardReaderInterface.open();
        check(handle > 0, "open gives a handle");
        check(NativeProbe.recorded("contactless_card_open(fn, ptr, ptr) = " + handle), "driver opened once");
    }

    public static void test03_aFailedOpenKeepsThePreviousHandle() {
        // The stand-in keeps one reader open: a second open answers handle 0 with a negative error.
        checkEquals(-1, ContactlessICCardReaderInterface.open(), "second open refused");
        ContactlessICCardReaderInterface.searchTargetEnd();
        check(NativeProbe.recorded("contactless_card_search_target_end(" + handle + ")"),
                "later natives use the handle of the successful open");
    }

    public static void test04_aTappedCardArrivesAsAnEventWithItsData() {
        ContactlessEvent none = new ContactlessEvent();
        checkEquals(-1, ContactlessICCardReaderInterface.pollEvent(0, none), "no event yet");
        checkEquals(-1, none.nEventID, "object untouched");
        checkEquals(0, NativeProbe.simContactlessTap(PROFILE), "tap");
        check(ContactlessICCardReaderInterface.searchTargetBegin(0, 0, -1) >= 0, "polling starts");
        ContactlessEvent event = new ContactlessEvent();
        checkEquals(0, ContactlessICCardReaderInterface.pollEvent(2000, event), "poll");
        checkEquals(0, event.nEventID, "card found");
        checkEquals(5, event.nEventDataLength, "01 5A and a three-byte tap counter");
        checkEquals(0x01, event.arryEventData[0], "data byte 0");
        checkEquals(0x5A, event.arryEventData[1], "data byte 1");
        checkEquals(0, event.arryEventData[5], "nothing past the data");
    }

    public static void test05_eventDataIsCutToTheJavaArray() {
        byte[] ten = hex("0102030405060708090A");
        checkEquals(0, NativeProbe.simContactlessRawEvent(0, ten), "raw event");
        ContactlessEvent wide = new ContactlessEvent(64);
        checkEquals(0, ContactlessICCardReaderInterface.pollEvent(2000, wide), "poll wide");
        checkEquals(10, wide.nEventDataLength, "length");
        for (int i = 0; i < 10; i++) checkEquals(ten[i], wide.arryEventData[i], "byte " + i);
        checkEquals(0, wide.arryEventData[10], "byte 10 untouched");

        checkEquals(0, NativeProbe.simContactlessRawEvent(0, ten), "raw event again");
        ContactlessEvent narrow = new ContactlessEvent(4);
        checkEquals(0, ContactlessICCardReaderInterface.pollEvent(2000, narrow), "poll narrow");
        checkEquals(10, narrow.nEventDataLength, "the record's length, not the array's");
        for (int i = 0; i < 4; i++) checkEquals(ten[i], narrow.arryEventData[i], "byte " + i);

        checkEquals(0, NativeProbe.simContactlessRawEvent(0, hex("08")), "collision");
        ContactlessEvent noArray = new ContactlessEvent(-1);
        checkEquals(0, ContactlessICCardReaderInterface.pollEvent(2000, noArray), "poll without an array");
        checkEquals(1, noArray.nEventDataLength, "length without an array");
    }

    public static void test06_aNullEventObjectIsRefusedAndTheEventKept() {
        checkEquals(0, NativeProbe.simContactlessRawEvent(0, hex("18")), "failed activation");
        NativeProbe.simWaitIdle(1000);
        checkEquals(-1, ContactlessICCardReaderInterface.pollEvent(1000, null), "null object");
        ContactlessEvent event = new ContactlessEvent();
        checkEquals(0, ContactlessICCardReaderInterface.pollEvent(2000, event), "the event is still queued");
        checkEquals(0x18, event.arryEventData[0], "its data");
    }

    public static void test07_attachThenTransmitSelectsThePpse() {
        checkEquals(-1, ContactlessICCardReaderInterface.attachTarget(null), "null ATR array");
        byte[] atr = new byte[64];
        check(ContactlessICCardReaderInterface.attachTarget(atr) > 0, "card active");
        byte[] response = new byte[258];
        int n = ContactlessICCardReaderInterface.transmit(SELECT_PPSE, SELECT_PPSE.length, response);
        check(n > 2, "FCI and status word");
        checkEquals(0x6F, response[0] & 0xFF, "FCI template");
        checkEquals(0x90, response[n - 2] & 0xFF, "SW1");
        checkEquals(0x00, response[n - 1] & 0xFF, "SW2");
        check(NativeProbe.recorded("contactless_card_transmit(" + handle + ", 00A404000E325041592E5359532E444446303100, 20, 258) = 0"),
                "the driver got the command and the response capacity");
    }

    public static void test08_transmitSendsOnlyTheJavaLength() {
        byte[] response = new byte[258];
        ContactlessICCardReaderInterface.transmit(SELECT_PPSE, 5, response);
        check(NativeProbe.recorded("contactless_card_transmit(" + handle + ", 00A404000E, 5, 258)"),
                "five bytes of the twenty reach the driver");
    }

    public static void test09_lengthsAndArraysFromJavaAreChecked() {
        NativeProbe.simWaitIdle(1000);
        int calls = NativeProbe.simRecord().length;
        byte[] response = new byte[258];
        checkEquals(-1, ContactlessICCardReaderInterface.transmit(SELECT_PPSE, 21, response), "length past the array");
        checkEquals(-1, ContactlessICCardReaderInterface.transmit(SELECT_PPSE, -1, response), "negative length");
        checkEquals(-1, ContactlessICCardReaderInterface.transmit(null, 0, response), "null command");
        checkEquals(-1, ContactlessICCardReaderInterface.transmit(SELECT_PPSE, 20, null), "null response");
        checkEquals(-1, ContactlessICCardReaderInterface.sendControlCommand(2, new byte[2], 3), "control data past the array");
        checkEquals(-1, ContactlessICCardReaderInterface.sendControlCommand(2, null, 4), "null control data with a length");
        checkEquals(calls, NativeProbe.simRecord().length, "none of them reached the driver");
    }

    public static void test10_driverFailuresPassThroughUnchanged() {
        NativeProbe.simFailNext(NativeProbe.OP_CONTACTLESS_TRANSMIT, 1, -196718);
        checkEquals(-196718, ContactlessICCardReaderInterface.transmit(SELECT_PPSE, 20, new byte[258]), "time-out");
        byte[] small = new byte[4];
        check(ContactlessICCardReaderInterface.transmit(SELECT_PPSE, 20, small) < 0, "answer larger than the array");
    }

    public static void test11_controlCommandResetsTheField() {
        int before = NativeProbe.simContactlessFieldResets();
        check(ContactlessICCardReaderInterface.sendControlCommand(2, null, 0) >= 0, "reset field");
        checkEquals(before + 1, NativeProbe.simContactlessFieldResets(), "the driver reset the field");
        check(ContactlessICCardReaderInterface.transmit(SELECT_PPSE, 20, new byte[258]) < 0, "card no longer active");
    }

    public static void test12_closeEmptiesTheQueueAndMayBeRepeated() {
        checkEquals(0, NativeProbe.simContactlessRawEvent(0, hex("08")), "an event left in the queue");
        NativeProbe.simWaitIdle(1000);
        checkEquals(0, ContactlessICCardReaderInterface.close(), "close");
        checkEquals(0, ContactlessICCardReaderInterface.close(), "close again");
        checkEquals(-1, ContactlessICCardReaderInterface.pollEvent(0, new ContactlessEvent()), "the queue is empty");
        NativeProbe.simFailNext(NativeProbe.OP_CONTACTLESS_OPEN, 1, 0);
        checkEquals(-1, ContactlessICCardReaderInterface.open(), "open refused by the driver");
        int again = ContactlessICCardReaderInterface.open();
        check(again > 0 && again != handle, "a later open gives a new handle");
        checkEquals(0, ContactlessICCardReaderInterface.close(), "close the new one");
    }
}
